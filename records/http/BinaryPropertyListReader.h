#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "records/http/PropertyListValue.h"

namespace nimbra {

// Reads a binary property list ("bplist00") straight from its bytes. Anything unsound gives no
// value: references or offsets outside the object data, a container that holds itself, nesting or
// expanded size beyond the limits, dictionary keys that are not strings, strings that are not
// text (ASCII strings with bytes above 0x7F, UTF-16 with an unpaired surrogate), integers
// outside the 64-bit range, and markers the format does not define.
std::optional<PropertyListValue> readBinaryPropertyList(std::span<const std::uint8_t> bytes);

}  // namespace nimbra
