#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture_format/CaptureFileFormat.h"

namespace nimbra {

// The values every record of one client connection shares; built once per connection and shared
// by its records so that a chunk costs no string copies.
struct CaptureConnectionInfo {
  std::string connectionID;  // upper-case UUID text
  std::string remoteHost;    // as the client named it, IPv6 without brackets
  std::uint16_t remotePort = 0;
};

// One capture event, decided but not yet encoded: the payload is already cut to the payload limit
// (and empty when metadata-only or redacted). The capture thread turns it into one JSON line.
struct CaptureEventRecord {
  double timestamp = 0;  // seconds since 1970, when the chunk was handed over
  std::shared_ptr<const CaptureConnectionInfo> connection;
  CaptureDirection direction = CaptureDirection::outbound;
  CaptureType captureType = CaptureType::transport;
  bool decrypted = false;
  std::uint64_t length = 0;  // of the whole chunk, before any cut
  bool truncated = false;
  bool payloadRedacted = false;
  bool metadataOnly = false;
  std::string keptPayload;  // raw bytes; written as "payloadBase64" when not empty

  std::uint64_t capturedLength() const { return keptPayload.size(); }
};

}  // namespace nimbra
