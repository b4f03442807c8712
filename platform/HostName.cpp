#include "platform/HostName.h"

#include <algorithm>

namespace nimbra {

bool isHostNameLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaximumHostNameLabelLength) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool isHostName(std::string_view name) {
  if (name.empty() || name.size() > kMaximumHostNameLength) return false;
  for (std::size_t start = 0;;) {
    const auto dot = name.find('.', start);
    if (!isHostNameLabel(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace nimbra
