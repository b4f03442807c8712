#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "records/http/PropertyListValue.h"

namespace nimbra {

// Nothing when the bytes are not a property list this reader accepts: a binary list that is not
// sound in every structure, or an XML list the XML reader refuses.
std::optional<PropertyListValue> readPropertyList(std::span<const std::uint8_t> bytes);

}  // namespace nimbra
