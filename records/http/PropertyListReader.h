#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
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
  double real = 0;                // real value, or the date in seconds since 1970
  bool boolean = false;
  std::vector<PropertyListValue> elements;
  std::vector<std::string> keys;  // dictionary keys, parallel to `values`
  std::vector<PropertyListValue> values;
};

// Containers nested deeper than this, and binary lists whose objects refer back to a container
// that holds them, are refused before the library sees them. One below the JSON limit, since a
// data value becomes one more object when the list is shown as JSON.
inline constexpr std::size_t kPropertyListNestingLimit = 511;
// A binary list may share one object between many containers; reading copies it each time, so
// the expanded size is bounded too.
inline constexpr std::size_t kPropertyListExpandedObjectLimit = 1'000'000;
inline constexpr std::size_t kPropertyListExpandedByteLimit = 64 * 1024 * 1024;

// Nothing when the bytes are not a property list this reader accepts.
std::optional<PropertyListValue> readPropertyList(std::span<const std::uint8_t> bytes);

}  // namespace nimbra
