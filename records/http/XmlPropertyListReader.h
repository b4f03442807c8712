#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "records/http/PropertyListValue.h"

namespace nimbra {

// Reads an XML property list: a <plist> element (or a value element on its own) holding one
// value. No value for anything the format does not allow: malformed XML, entity declarations,
// unknown elements, text between elements, a dictionary entry without its key or value, an
// integer that is not a whole number within 64 bits (signed, or unsigned above 2^63-1), a real,
// date or data value that does not read as one, or nesting beyond the limit.
std::optional<PropertyListValue> readXmlPropertyList(std::span<const std::uint8_t> bytes);

}  // namespace nimbra
