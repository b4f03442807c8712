#pragma once

// The capture file, the one channel between the engine that writes it and everything that reads
// it: its name, the keys of its two kinds of record and the values they hold. Header-only, so
// readers need nothing of the engine but this.

#include <cstddef>
#include <optional>
#include <string_view>

#include "capture_format/CaptureAction.h"

namespace nimbra {

// Directly in the folder handed to the proxy server: JSON lines, one record each.
inline constexpr std::string_view kCaptureFileName = "capture-events.jsonl";

// Most bytes of a CONNECT request head kept in its request-head record, the first outbound
// record of a tunnel; a longer head is cut there, and the tunnel's own bytes follow the cut.
inline constexpr std::size_t kRequestHeadRecordLimitBytes = 512;

// The keys of both kinds of record. A reader takes every key as optional and ignores others.
namespace capture_key {
inline constexpr std::string_view timestamp = "timestamp";
inline constexpr std::string_view connectionID = "connectionID";
inline constexpr std::string_view remoteHost = "remoteHost";
inline constexpr std::string_view remotePort = "remotePort";
inline constexpr std::string_view transportProtocol = "protocol";
inline constexpr std::string_view direction = "direction";
inline constexpr std::string_view captureType = "captureType";
inline constexpr std::string_view decrypted = "decrypted";
inline constexpr std::string_view length = "length";
inline constexpr std::string_view capturedLength = "capturedLength";
inline constexpr std::string_view truncated = "truncated";
inline constexpr std::string_view payloadRedacted = "payloadRedacted";
inline constexpr std::string_view metadataOnly = "metadataOnly";
inline constexpr std::string_view captureAction = "captureAction";
inline constexpr std::string_view payloadBase64 = "payloadBase64";
// Summary records only.
inline constexpr std::string_view jsonlBytes = "jsonlBytes";
inline constexpr std::string_view jsonlLimitBytes = "jsonlLimitBytes";
inline constexpr std::string_view droppedEvents = "droppedEvents";
inline constexpr std::string_view proxyAddress = "proxyAddress";
// Accepted from summary records, never written.
inline constexpr std::string_view pcapBytes = "pcapBytes";
}  // namespace capture_key

// "protocol" of every record this system writes.
inline constexpr std::string_view kCaptureTransportProtocol = "TCP";
// "protocol" values of other writers that readers classify: exactly "UDP", and any text that
// holds "ICMP".
inline constexpr std::string_view kUDPTransportProtocol = "UDP";
inline constexpr std::string_view kICMPTransportProtocolMark = "ICMP";

// Which way a chunk went through the proxy ("direction").
enum class CaptureDirection { outbound, inbound };

constexpr std::string_view to_string(CaptureDirection direction) {
  return direction == CaptureDirection::outbound ? "outbound" : "inbound";
}

constexpr std::optional<CaptureDirection> captureDirectionFromString(std::string_view name) {
  if (name == to_string(CaptureDirection::outbound)) return CaptureDirection::outbound;
  if (name == to_string(CaptureDirection::inbound)) return CaptureDirection::inbound;
  return std::nullopt;
}

// What kind of bytes a capture event record describes ("captureType").
enum class CaptureType { transport, transportMetadata, http, httpsPlaintext };

constexpr std::string_view to_string(CaptureType type) {
  switch (type) {
    case CaptureType::transport: return "transport";
    case CaptureType::transportMetadata: return "transport-metadata";
    case CaptureType::http: return "http";
    case CaptureType::httpsPlaintext: return "https-plaintext";
  }
  return "transport";
}

constexpr std::optional<CaptureType> captureTypeFromString(std::string_view name) {
  for (const auto type : {CaptureType::transport, CaptureType::transportMetadata, CaptureType::http,
                          CaptureType::httpsPlaintext}) {
    if (name == to_string(type)) return type;
  }
  return std::nullopt;
}

// The "captureType" that makes a record a summary record.
inline constexpr std::string_view kSummaryCaptureType = "capture-summary";
// A "captureType" of other writers that readers count as QUIC traffic.
inline constexpr std::string_view kQuicCaptureType = "quic-encrypted";

}  // namespace nimbra
