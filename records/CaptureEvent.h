#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture_format/CaptureFileFormat.h"

namespace nimbra {

// One decoded line of the capture file: a capture event record or a summary record. Every field
// is optional and has no default here; each consumer decides what an absent field means.
struct CaptureEvent {
  // The eighteen keys of a line, in the order the fields are listed. Any other key is ignored.
  enum class CodingKey {
    timestamp,
    connectionID,
    remoteHost,
    remotePort,
    transportProtocol,
    direction,
    captureType,
    decrypted,
    length,
    capturedLength,
    payloadBase64,
    truncated,
    payloadRedacted,
    metadataOnly,
    captureAction,
    jsonlBytes,
    pcapBytes,
    droppedEvents,
  };
  static constexpr std::size_t kCodingKeyCount = 18;

  std::optional<double> timestamp;
  std::optional<std::string> connectionID;
  std::optional<std::string> remoteHost;
  std::optional<std::int64_t> remotePort;
  std::optional<std::string> transportProtocol;  // read from the key "protocol"
  std::optional<std::string> direction;
  std::optional<std::string> captureType;
  std::optional<bool> decrypted;
  std::optional<std::int64_t> length;
  std::optional<std::int64_t> capturedLength;
  std::optional<std::string> payloadBase64;
  std::optional<bool> truncated;
  std::optional<bool> payloadRedacted;
  std::optional<bool> metadataOnly;
  std::optional<std::string> captureAction;
  std::optional<std::uint64_t> jsonlBytes;
  std::optional<std::uint64_t> pcapBytes;
  std::optional<std::uint64_t> droppedEvents;

  bool isSummaryRecord() const { return captureType && *captureType == nimbra::kSummaryCaptureType; }

  friend bool operator==(const CaptureEvent&, const CaptureEvent&) = default;
};

// The JSON key of each coding key ("protocol" for transportProtocol).
std::string_view to_string(CaptureEvent::CodingKey key);
std::optional<CaptureEvent::CodingKey> captureEventCodingKeyFromString(std::string_view key);

}  // namespace nimbra
