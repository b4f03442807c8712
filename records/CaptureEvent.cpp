#include "records/CaptureEvent.h"

namespace nimbra {
namespace {

constexpr std::array<std::string_view, CaptureEvent::kCodingKeyCount> kKeyNames = {
    "timestamp",     "connectionID",    "remoteHost",   "remotePort",    "protocol",   "direction",
    "captureType",   "decrypted",       "length",       "capturedLength", "payloadBase64", "truncated",
    "payloadRedacted", "metadataOnly",  "captureAction", "jsonlBytes",   "pcapBytes",  "droppedEvents",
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
