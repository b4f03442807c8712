#include "records/http/PropertyListText.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "app/localization/Localization.h"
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
    case PropertyListValue::Type::integer: return std::to_string(value.integer);
    case PropertyListValue::Type::real: return realText(value.real);
    case PropertyListValue::Type::boolean: return value.boolean ? "true" : "false";
    case PropertyListValue::Type::date: return internetDateTimeText(value.real);
    case PropertyListValue::Type::uid: return "UID(" + std::to_string(value.integer) + ")";
    case PropertyListValue::Type::data: return "<" + std::to_string(value.data.size()) + " bytes>";
    default: {
      bool ignored = true;
      return writePrettyJSON(propertyListJSONValue(value, ignored));
    }
  }
}

}  // namespace

std::string internetDateTimeText(double secondsSince1970) {
  const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

JSONValue propertyListJSONValue(const PropertyListValue& value, bool& representable) {
  switch (value.type) {
    case PropertyListValue::Type::dictionary: {
      JSONValue object;
      object.type = JSONValue::Type::object;
      for (std::size_t i = 0; i < value.keys.size(); ++i)
        object.addMember(value.keys[i], propertyListJSONValue(value.values[i], representable));
      return object;
    }
    case PropertyListValue::Type::array: {
      JSONValue array;
      array.type = JSONValue::Type::array;
      for (const auto& element : value.elements) array.elements.push_back(propertyListJSONValue(element, representable));
      return array;
    }
    case PropertyListValue::Type::data: {
      JSONValue object;
      object.type = JSONValue::Type::object;
      object.addMember("$data", JSONValue::string(base64Encode(value.data)));
      object.addMember("$bytes", JSONValue::number(std::to_string(value.data.size())));
      return object;
    }
    case PropertyListValue::Type::date: return JSONValue::string(internetDateTimeText(value.real));
    case PropertyListValue::Type::string: return JSONValue::string(value.text);
    case PropertyListValue::Type::integer: return JSONValue::number(std::to_string(value.integer));
    case PropertyListValue::Type::real:
      if (!std::isfinite(value.real)) representable = false;
      return JSONValue::number(realText(value.real));
    case PropertyListValue::Type::boolean: {
      JSONValue flag;
      flag.type = JSONValue::Type::boolean;
      flag.boolean = value.boolean;
      return flag;
    }
    case PropertyListValue::Type::uid: return JSONValue::string(plainText(value));
  }
  return {};
}

std::optional<std::string> propertyListText(std::span<const std::uint8_t> bytes, bool limited) {
  const auto value = readPropertyList(bytes);
  if (!value) return std::nullopt;
  bool representable = true;
  const auto converted = propertyListJSONValue(*value, representable);
  const bool container =
      value->type == PropertyListValue::Type::dictionary || value->type == PropertyListValue::Type::array;
  if (container && representable) {
    const auto pretty = writePrettyJSON(converted);
    return localizedFormat("Property List，已自动解析\n\n%@", limited ? limitTextForDisplay(pretty) : pretty);
  }
  return localizedFormat("Property List，已自动解析\n\n%@", plainText(*value));
}

}  // namespace nimbra
