#pragma once

#include <cstdint>

#include <QString>

namespace nimbra {

// How full the capture file is against its limit of `limitMB` megabytes (1 MB = 1,048,576
// bytes; a limit of 0 or less counts as 1 byte): between 0 and 1, never more.
double captureFileFill(std::uint64_t bytes, std::int64_t limitMB);
// The same as a whole percentage (bytes × 100 / limit in integers, cut toward zero), 0 to 100:
// what the fill bar tells a screen reader.
int captureFilePercent(std::uint64_t bytes, std::int64_t limitMB);

// The file's size in the limit's own unit, so a file at its limit reads as full: below one
// megabyte in kilobytes of 1,024 bytes (whole) or in bytes, from one megabyte on in megabytes
// of 1,048,576 bytes with one decimal (trailing zeros dropped), numbers in the interface
// language without grouping. 0 reads "0 KB".
QString captureFileSizeText(std::uint64_t bytes);

// "%@ / %lld MB": the size against the limit, as the capture file card shows it.
QString captureFileUsageText(std::uint64_t bytes, std::int64_t limitMB);

}  // namespace nimbra
