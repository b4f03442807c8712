#include "tests/support/CaptureLineBuilder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "engine/CaptureLine.h"
#include "engine/LocalProxyConfiguration.h"
#include "platform/Base64.h"

namespace nimbra::testing {
namespace {

std::string encoded(const CaptureRecord& record) {
  auto line = encodeCaptureRecordLine(record);
  if (!line) throw std::invalid_argument("a test capture record that the writer cannot encode");
  return std::move(*line);
}

std::pair<std::string, CaptureRecordValue> field(std::string_view key, CaptureRecordValue value) {
  return {std::string(key), std::move(value)};
}

}  // namespace

// Built through the writer's own encoder, so tests read exactly what the writer would write,
// also for the values only other writers use (other protocols, lengths that disagree).
std::string CaptureLine::text() const {
  const auto chunkLength = length.value_or(static_cast<std::int64_t>(payload.size()));
  const bool keepsPayload = !metadataOnly && !payloadRedacted;
  const std::size_t kept = keepsPayload ? std::min(payload.size(), payloadLimit) : 0;
  const bool cut = !metadataOnly && static_cast<std::size_t>(chunkLength) > payloadLimit;
  CaptureRecord record = {
      field(capture_key::timestamp, timestamp),
      field(capture_key::connectionID, connectionID),
      field(capture_key::remoteHost, remoteHost),
      field(capture_key::remotePort, remotePort),
      field(capture_key::transportProtocol, protocol),
      field(capture_key::direction, direction),
      field(capture_key::captureType,
            metadataOnly ? std::string(to_string(CaptureType::transportMetadata)) : captureType),
      field(capture_key::decrypted, decrypted),
      field(capture_key::length, chunkLength),
      field(capture_key::capturedLength, static_cast<std::int64_t>(kept)),
      field(capture_key::truncated, cut),
      field(capture_key::payloadRedacted, payloadRedacted && !metadataOnly),
      field(capture_key::metadataOnly, metadataOnly),
      field(capture_key::captureAction,
            std::string(to_string(metadataOnly ? CaptureAction::metadata : CaptureAction::full))),
  };
  if (kept > 0) record.push_back(field(capture_key::payloadBase64, base64Encode(std::string_view(payload).substr(0, kept))));
  return encoded(record);
}

std::string summaryLine(std::uint64_t jsonlBytes, std::uint64_t droppedEvents, std::optional<std::uint64_t> pcapBytes,
                        double timestamp) {
  constexpr std::uint64_t kLimitBytes = 100u * 1024 * 1024;
  auto record = makeCaptureSummaryRecord(timestamp, jsonlBytes, kLimitBytes, droppedEvents, kDefaultLocalProxyPort);
  if (pcapBytes) record.push_back(field(capture_key::pcapBytes, *pcapBytes));
  return encoded(record);
}

std::string testConnectionID(std::uint64_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llX", static_cast<unsigned long long>(n));
  return text;
}

void appendToFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot append to " + file.string());
}

void replaceFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace nimbra::testing
