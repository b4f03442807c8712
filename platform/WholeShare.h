#pragma once

#include <cstdint>

namespace nimbra {

// `part` out of `whole` counted in steps of 1/`scale` (100 for a percentage), cut toward zero,
// in integers throughout: 29 of 100 is 29 %, where a floating-point quotient (0.28999…) would
// be cut to 28. A `part` beyond `whole` counts as the whole, a `whole` of 0 as 1.
constexpr std::uint64_t wholeShare(std::uint64_t part, std::uint64_t whole, std::uint64_t scale = 100) {
  if (whole == 0) whole = 1;
  if (part >= whole) return scale;
  // part × scale needs more than 64 bits for large files.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(part) * scale / whole);
}

}  // namespace nimbra
