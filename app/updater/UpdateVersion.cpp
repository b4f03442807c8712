#include "app/updater/UpdateVersion.h"

#include <algorithm>

namespace nimbra {
namespace {

constexpr std::size_t kMaximumComponents = 8;
constexpr std::size_t kMaximumDigits = 9;

}  // namespace

std::optional<std::vector<std::uint32_t>> parseUpdateVersion(std::string_view text) {
  std::vector<std::uint32_t> components;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || part.size() > kMaximumDigits || components.size() == kMaximumComponents) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    components.push_back(value);
    if (end == text.size()) return components;
    start = end + 1;
  }
}

int compareUpdateVersions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint32_t left = i < a.size() ? a[i] : 0;
    const std::uint32_t right = i < b.size() ? b[i] : 0;
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

}  // namespace nimbra
