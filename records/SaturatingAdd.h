#pragma once

#include <cstdint>
#include <limits>

namespace nimbra {

// Adds without leaving the signed 64-bit range: lengths come from a file anyone can edit, and a
// sum past the range would otherwise be undefined behaviour.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace nimbra
