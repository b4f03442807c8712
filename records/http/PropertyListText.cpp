#include "records/http/PropertyListText.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "localization/Localization.h"
#include "platform/Base64.h"
#include "records/http/HTTPText.h"

namespace nimbra {
namespace {

std::string realText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The plain textual form of a value that has no JSON form: the value itself for scalars, and for
// containers the same pretty layout with non-finite numbers written as they are.
std::string plainText(const PropertyListValue& value) {
  switch (value.type) {
    case PropertyListValue::Type::string: return value.text;
    case PropertyListValue::Type::integer: return value.integerText();
    case PropertyListValue::Type::real: return realText(value.real);
    case PropertyListValue::Type::boolean: return value.boolean ? "true" : "false";
    case PropertyListValue::Type::date: return internetDateTimeText(value.real);
    case PropertyListValue::Type::uid: return std::string("UID(").append(value.integerText()).append(")");
    case PropertyListValue::Type::data:
      return std::string("<").append(std::to_string(value.data.size())).append(" bytes>");
    default: {
      JSONDocument document;
      bool ignored = true;
      propertyListJSONValue(value, document, ignored);
      return document.prettyText();
    }
  }
}

}  // namespace

bool hasCalendarDate(double secondsSince1970) {
  // Years 0001 to 9999: what the date form can write, and far inside what the clock type holds.
  constexpr double kFirstSecond = -62135596800.0;  // 0001-01-01T00:00:00Z
  constexpr double kPastLastSecond = 253402300800.0;  // 10000-01-01T00:00:00Z
  return std::isfinite(secondsSince1970) && secondsSince1970 >= kFirstSecond && secondsSince1970 < kPastLastSecond;
}

std::string internetDateTimeText(double secondsSince1970) {
  // A binary list can hold any real as a date; one without a calendar date is shown as its number.
  if (!hasCalendarDate(secondsSince1970)) return realText(secondsSince1970);
  const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

void propertyListJSONValue(const PropertyListValue& value, JSONDocument& document, bool& representable) {
  switch (value.type) {
    case PropertyListValue::Type::dictionary:
      document.beginContainer(JSONDocument::Type::object);
      for (std::size_t i = 0; i < value.keys.size(); ++i) {
        document.key(value.keys[i]);
        propertyListJSONValue(value.values[i], document, representable);
      }
      document.endContainer();
      return;
    case PropertyListValue::Type::array:
      document.beginContainer(JSONDocument::Type::array);
      for (const auto& element : value.elements) propertyListJSONValue(element, document, representable);
      document.endContainer();
      return;
    case PropertyListValue::Type::data:
      document.beginContainer(JSONDocument::Type::object);
      document.key("$data");
      document.string(base64Encode(value.data));
      document.key("$bytes");
      document.number(std::to_string(value.data.size()));
      document.endContainer();
      return;
    case PropertyListValue::Type::date:
      if (!hasCalendarDate(value.real)) representable = false;
      document.string(internetDateTimeText(value.real));
      return;
    case PropertyListValue::Type::string: document.string(value.text); return;
    case PropertyListValue::Type::integer: document.number(value.integerText()); return;
    case PropertyListValue::Type::real:
      if (!std::isfinite(value.real)) representable = false;
      document.number(realText(value.real));
      return;
    case PropertyListValue::Type::boolean: document.boolean(value.boolean); return;
    case PropertyListValue::Type::uid: document.string(plainText(value)); return;
  }
}

std::optional<std::string> propertyListText(std::span<const std::uint8_t> bytes, bool limited) {
  const auto value = readPropertyList(bytes);
  if (!value) return std::nullopt;
  bool representable = true;
  JSONDocument converted;
  propertyListJSONValue(*value, converted, representable);
  const bool container =
      value->type == PropertyListValue::Type::dictionary || value->type == PropertyListValue::Type::array;
  if (container && representable) {
    const auto pretty = converted.prettyText();
    return localizedFormat("Property List，已自动解析\n\n%@", limited ? limitTextForDisplay(pretty) : pretty);
  }
  return localizedFormat("Property List，已自动解析\n\n%@", plainText(*value));
}

}  // namespace nimbra
