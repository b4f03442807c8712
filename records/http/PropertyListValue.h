#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbra {

// A property list value as read from a body (binary "bplist00" or XML), independent of the
// library that reads it.
struct PropertyListValue {
  enum class Type { dictionary, array, data, date, string, integer, real, boolean, uid };

  Type type = Type::string;
  std::string text;               // string value
  std::vector<std::uint8_t> data;  // data value
  std::int64_t integer = 0;       // integer value, or the UID
  // Both formats hold integers up to 2^64-1. Above 2^63-1 `integer` keeps the value's 64 bits
  // and this is set, so the value is read back unsigned instead of as a negative number.
  bool integerIsUnsigned = false;
  double real = 0;                // real value, or the date in seconds since 1970
  bool boolean = false;
  std::vector<PropertyListValue> elements;
  std::vector<std::string> keys;  // dictionary keys, parallel to `values`
  std::vector<PropertyListValue> values;

  // The integer (or UID) in decimal, as written in the list.
  std::string integerText() const {
    return integerIsUnsigned ? std::to_string(static_cast<std::uint64_t>(integer)) : std::to_string(integer);
  }
};

// Containers nested deeper than this, and binary lists whose objects refer back to a container
// that holds them, are refused. One below the JSON limit, since a data value becomes one more
// object when the list is shown as JSON.
inline constexpr std::size_t kPropertyListNestingLimit = 511;
// A binary list may share one object between many containers; reading copies it each time, so
// the expanded size is bounded too.
inline constexpr std::size_t kPropertyListExpandedObjectLimit = 1'000'000;
inline constexpr std::size_t kPropertyListExpandedByteLimit = 64 * 1024 * 1024;

}  // namespace nimbra
