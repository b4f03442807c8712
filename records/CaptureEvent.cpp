#include "records/CaptureEvent.h"

namespace nimbra {
namespace {

constexpr std::array<std::string_view, CaptureEvent::kCodingKeyCount> kKeyNames = {
    capture_key::timestamp,       capture_key::connectionID,   capture_key::remoteHost,
    capture_key::remotePort,      capture_key::transportProtocol, capture_key::direction,
    capture_key::captureType,     capture_key::decrypted,      capture_key::length,
    capture_key::capturedLength,  capture_key::payloadBase64,  capture_key::truncated,
    capture_key::payloadRedacted, capture_key::metadataOnly,   capture_key::captureAction,
    capture_key::jsonlBytes,      capture_key::pcapBytes,      capture_key::droppedEvents,
};

}  // namespace

std::string_view to_string(CaptureEvent::CodingKey key) { return kKeyNames[static_cast<std::size_t>(key)]; }

std::optional<CaptureEvent::CodingKey> captureEventCodingKeyFromString(std::string_view key) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    if (kKeyNames[i] == key) return static_cast<CaptureEvent::CodingKey>(i);
  }
  return std::nullopt;
}

}  // namespace nimbra
