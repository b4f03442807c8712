#pragma once

#include <cstddef>
#include <string_view>

namespace nimbra {

// DNS host names (RFC 1035, RFC 1123): labels of ASCII letters, digits and hyphens.
inline constexpr std::size_t kMaximumHostNameLength = 253;
inline constexpr std::size_t kMaximumHostNameLabelLength = 63;

// 1 to 63 letters (either case), digits and hyphens, no hyphen at either end.
bool isHostNameLabel(std::string_view label);

// Labels joined by single dots, 1 to 253 characters in all, without a final dot.
bool isHostName(std::string_view name);

}  // namespace nimbra
