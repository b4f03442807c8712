#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbra {

// Recognising what a decoded body holds (images, JSON, JSONP, binary kinds) and the hex and
// Base64 previews of bytes. Pure functions.

std::optional<std::string> sniffImageFormat(std::span<const std::uint8_t> bytes, std::string_view mediaType);

// The bytes of a body written as Base64 text (standard or URL-safe alphabet, padding optional,
// white space ignored); nothing for fewer than 16 letters or any other character.
std::optional<std::vector<std::uint8_t>> base64BodyData(std::string_view text);
bool containsNonBase64Character(std::string_view text);

inline constexpr std::size_t kJSONAttemptLimitBytes = 4 * 1024 * 1024;

// Pretty JSON, a pretty sequence of JSON values, or a JSONP rendering; `contentType` is the
// lowercased "Content-Type" value.
std::optional<std::string> jsonBodyText(std::span<const std::uint8_t> bytes, std::string_view contentType);
bool startsWithJSONBracket(std::span<const std::uint8_t> bytes);
// Only an object or array at the top is written back; numbers keep the text they were sent with.
std::optional<std::string> prettyPrintedJSON(std::span<const std::uint8_t> bytes);
// Byte ranges (offset, length) of consecutive top-level containers.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> jsonSequenceRanges(std::string_view text);
std::optional<std::string> prettyPrintedJSONSequence(std::string_view text);
struct JSONPCall {
  std::string callbackName;
  std::string payload;
};
std::optional<JSONPCall> parseJSONP(std::string_view text);
bool isJSONPCallbackName(std::string_view text);

std::string binaryBodySummary(std::span<const std::uint8_t> bytes, std::string_view contentType);

inline constexpr std::size_t kHexPreviewLimitBytes = 8192;
inline constexpr std::size_t kBase64PreviewLimitBytes = 16384;

// `label` is the localized word for what is shown ("标头" or "正文"); without a limit every byte
// is shown.
std::string hexPreview(std::span<const std::uint8_t> bytes, std::string_view label, std::optional<std::size_t> limit);
std::string base64Preview(std::span<const std::uint8_t> bytes, std::string_view label,
                          std::optional<std::size_t> limit);
std::string hexDumpLine(std::size_t offset, std::span<const std::uint8_t> bytes);

}  // namespace nimbra
