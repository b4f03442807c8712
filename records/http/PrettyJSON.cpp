#include "records/http/PrettyJSON.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace nimbra {
namespace {

// Finds the text of each number as the parser reports it. Numbers arrive in document order, so a
// cursor that skips strings finds the next number token; the parser has already checked the
// syntax.
class NumberLexemes {
 public:
  explicit NumberLexemes(std::string_view text) : text_(text) {}

  std::string next() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c == '"') {
        ++position_;
        while (position_ < text_.size() && text_[position_] != '"') position_ += text_[position_] == '\\' ? 2 : 1;
        ++position_;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        const std::size_t start = position_;
        while (position_ < text_.size() && std::string_view("0123456789+-.eE").find(text_[position_]) !=
                                               std::string_view::npos)
          ++position_;
        return std::string(text_.substr(start, position_ - start));
      } else {
        ++position_;
      }
    }
    return "0";
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(std::string_view text) : numbers_(text) {}

  bool null() override { return add(JSONValue{}); }
  bool boolean(bool value) override {
    JSONValue v;
    v.type = JSONValue::Type::boolean;
    v.boolean = value;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t) override { return add(JSONValue::number(numbers_.next())); }
  bool number_unsigned(number_unsigned_t) override { return add(JSONValue::number(numbers_.next())); }
  bool number_float(number_float_t, const string_t&) override { return add(JSONValue::number(numbers_.next())); }
  bool string(string_t& value) override { return add(JSONValue::string(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(JSONValue::Type::object); }
  bool key(string_t& value) override {
    pendingKey_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JSONValue::Type::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::optional<JSONValue> result() { return done_ ? std::optional<JSONValue>(std::move(root_)) : std::nullopt; }

 private:
  JSONValue* add(JSONValue value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      done_ = true;
      return &root_;
    }
    JSONValue& parent = *stack_.back();
    if (parent.type == JSONValue::Type::array) {
      parent.elements.push_back(std::move(value));
      return &parent.elements.back();
    }
    parent.addMember(std::move(pendingKey_), std::move(value));
    return &parent.values.back();
  }
  bool open(JSONValue::Type type) {
    if (stack_.size() >= kJSONNestingLimit) return false;
    JSONValue container;
    container.type = type;
    JSONValue* placed = add(std::move(container));
    done_ = false;
    stack_.push_back(placed);
    return true;
  }
  bool close() {
    stack_.pop_back();
    done_ = stack_.empty();
    return true;
  }

  NumberLexemes numbers_;
  JSONValue root_;
  std::vector<JSONValue*> stack_;  // pointers stay valid: only the innermost container grows
  std::string pendingKey_;
  bool done_ = false;
};

void writeString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void write(std::string& out, const JSONValue& value, std::size_t indent) {
  const auto newline = [&](std::size_t level) {
    out.push_back('\n');
    out.append(level * 2, ' ');
  };
  switch (value.type) {
    case JSONValue::Type::null: out += "null"; return;
    case JSONValue::Type::boolean: out += value.boolean ? "true" : "false"; return;
    case JSONValue::Type::number: out += value.text; return;
    case JSONValue::Type::string: writeString(out, value.text); return;
    case JSONValue::Type::array:
      if (value.elements.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      for (std::size_t i = 0; i < value.elements.size(); ++i) {
        if (i) out.push_back(',');
        newline(indent + 1);
        write(out, value.elements[i], indent + 1);
      }
      newline(indent);
      out.push_back(']');
      return;
    case JSONValue::Type::object: {
      std::map<std::string_view, const JSONValue*> sorted;  // the last of repeated keys wins
      for (std::size_t i = 0; i < value.keys.size(); ++i) sorted.insert_or_assign(value.keys[i], &value.values[i]);
      if (sorted.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : sorted) {
        if (!first) out.push_back(',');
        first = false;
        newline(indent + 1);
        writeString(out, key);
        out += ": ";
        write(out, *member, indent + 1);
      }
      newline(indent);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::optional<JSONValue> parseJSONKeepingNumbers(std::string_view text) {
  TreeBuilder builder(text);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return builder.result();
}

std::string writePrettyJSON(const JSONValue& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

}  // namespace nimbra
