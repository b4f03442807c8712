#include "tests/support/CaptureLineBuilder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/Base64.h"

namespace nimbra::testing {
namespace {

std::string escapedSolidus(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string CaptureLine::text() const {
  const auto chunkLength = length.value_or(static_cast<std::int64_t>(payload.size()));
  const bool keepsPayload = !metadataOnly && !payloadRedacted;
  const std::size_t kept = keepsPayload ? std::min(payload.size(), payloadLimit) : 0;
  const bool cut = !metadataOnly && static_cast<std::size_t>(chunkLength) > payloadLimit;
  std::string line = "{\"timestamp\":" + number(timestamp) + ",\"connectionID\":\"" + connectionID +
                     "\",\"remoteHost\":\"" + remoteHost + "\",\"remotePort\":" + std::to_string(remotePort) +
                     ",\"protocol\":\"" + protocol + "\",\"direction\":\"" + direction + "\",\"captureType\":\"" +
                     (metadataOnly ? std::string("transport-metadata") : captureType) + "\",\"decrypted\":" +
                     flag(decrypted) + ",\"length\":" + std::to_string(chunkLength) +
                     ",\"capturedLength\":" + std::to_string(kept) + ",\"truncated\":" + flag(cut) +
                     ",\"payloadRedacted\":" + flag(payloadRedacted && !metadataOnly) +
                     ",\"metadataOnly\":" + flag(metadataOnly) + ",\"captureAction\":\"" +
                     (metadataOnly ? "metadata" : "full") + "\"";
  if (kept > 0) line += ",\"payloadBase64\":\"" + escapedSolidus(base64Encode(std::string_view(payload).substr(0, kept))) + "\"";
  line += "}\n";
  return line;
}

std::string summaryLine(std::uint64_t jsonlBytes, std::uint64_t droppedEvents, std::optional<std::uint64_t> pcapBytes,
                        double timestamp) {
  std::string line = "{\"timestamp\":" + number(timestamp) + ",\"captureType\":\"capture-summary\",\"jsonlBytes\":" +
                     std::to_string(jsonlBytes) + ",\"jsonlLimitBytes\":104857600,\"droppedEvents\":" +
                     std::to_string(droppedEvents) + ",\"proxyAddress\":\"127.0.0.1:8899\"";
  if (pcapBytes) line += ",\"pcapBytes\":" + std::to_string(*pcapBytes);
  line += "}\n";
  return line;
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
