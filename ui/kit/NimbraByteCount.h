#pragma once

#include <cstdint>

#include <QString>

namespace nimbra {

// A byte count as the window writes it: "0 KB" for zero or less (fixed, in every language);
// otherwise a file size in decimal units (1 KB = 1,000 bytes) in the largest unit that fits,
// kilobytes whole, megabytes to one decimal and larger units to two, trailing zeros dropped,
// bytes below one kilobyte spelled out in the interface language ("1 byte", "512 bytes").
// Numbers follow the interface language's locale, without grouping.
QString formatByteCount(std::int64_t bytes);

// The same for an unsigned count; counts beyond the largest signed value are shown as that value.
QString formatUnsignedByteCount(std::uint64_t bytes);

}  // namespace nimbra
