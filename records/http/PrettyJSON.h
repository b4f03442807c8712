#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbra {

// A JSON value that keeps every number as the text it was written with, so pretty-printing
// never turns 1.0 into 1 or rounds a 30-digit integer.
struct JSONValue {
  enum class Type { null, boolean, number, string, array, object };

  Type type = Type::null;
  bool boolean = false;
  std::string text;  // a number's text, or a string's value
  std::vector<JSONValue> elements;
  // Object members in received order (writing sorts them); two lists because a pair cannot hold
  // the type being defined.
  std::vector<std::string> keys;
  std::vector<JSONValue> values;

  void addMember(std::string key, JSONValue value) {
    keys.push_back(std::move(key));
    values.push_back(std::move(value));
  }

  static JSONValue string(std::string value) {
    JSONValue v;
    v.type = Type::string;
    v.text = std::move(value);
    return v;
  }
  static JSONValue number(std::string lexeme) {
    JSONValue v;
    v.type = Type::number;
    v.text = std::move(lexeme);
    return v;
  }
};

// Containers nested deeper than this are refused, so hostile bodies cannot exhaust the stack.
inline constexpr std::size_t kJSONNestingLimit = 512;

// Parses one JSON text (any top-level value); nothing when it is not valid JSON or nests too deep.
std::optional<JSONValue> parseJSONKeepingNumbers(std::string_view text);

// Pretty text with two-space indentation, keys sorted, "/" not escaped, non-ASCII kept as UTF-8.
// Duplicate keys keep their last value.
std::string writePrettyJSON(const JSONValue& value);

}  // namespace nimbra
