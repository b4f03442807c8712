#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "records/http/PrettyJSON.h"
#include "records/http/PropertyListReader.h"

namespace nimbra {

// The parsed view of a property-list body: a heading and the list as pretty JSON with sorted keys
// (data as {"$bytes", "$data"}, dates in ISO 8601 UTC); nothing when the bytes are not a list.
std::optional<std::string> propertyListText(std::span<const std::uint8_t> bytes, bool limited);

// A property list value in JSON shape, appended to `document`. Non-finite reals have no JSON
// form: `representable` is cleared when one is met.
void propertyListJSONValue(const PropertyListValue& value, JSONDocument& document, bool& representable);

// Whether the time falls in the years 0001 to 9999.
bool hasCalendarDate(double secondsSince1970);
// "2024-05-01T08:30:00Z"; a time without a calendar date as its number of seconds.
std::string internetDateTimeText(double secondsSince1970);

}  // namespace nimbra
