#include "ui/sessions/StatusCodeColor.h"

#include <charconv>
#include <cstdint>

#include "ui/kit/NimbraColors.h"

namespace nimbra {

namespace {

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read the magnitude as unsigned so the lowest value keeps its sign.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kLargest + 1) return std::nullopt;
    return magnitude == kLargest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kLargest) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

bool isFailureStatusCode(std::optional<std::string_view> statusCode) {
  if (!statusCode) return false;
  const auto number = wholeNumber(*statusCode);
  return number && (*number < 200 || *number > 399);
}

QColor statusCodeColor(std::optional<std::string_view> statusCode) {
  return isFailureStatusCode(statusCode) ? nimbraCoral() : nimbraGreen();
}

}  // namespace nimbra
