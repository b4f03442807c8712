#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nimbra {

// A build version: one to eight dot-separated decimal numbers ("1", "0.2.10"), each at most nine
// digits. Anything else is no version, so a feed item with such a version is never offered.
std::optional<std::vector<std::uint32_t>> parseUpdateVersion(std::string_view text);

// Numeric comparison, component by component, missing components counting as 0 ("1.2" equals
// "1.2.0"): negative, zero or positive.
int compareUpdateVersions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

}  // namespace nimbra
