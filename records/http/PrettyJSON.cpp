#include "records/http/PrettyJSON.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace nimbra {
namespace {

// Finds the text of each number as the parser reports it. Numbers arrive in document order, so a
// cursor that skips strings finds the next number token; the parser has already checked the
// syntax.
class NumberLexemes {
 public:
  explicit NumberLexemes(std::string_view text) : text_(text) {}

  std::string_view next() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c == '"') {
        ++position_;
        while (position_ < text_.size() && text_[position_] != '"') position_ += text_[position_] == '\\' ? 2 : 1;
        ++position_;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        const std::size_t start = position_;
        while (position_ < text_.size() &&
               std::string_view("0123456789+-.eE").find(text_[position_]) != std::string_view::npos)
          ++position_;
        return text_.substr(start, position_ - start);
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

class DocumentBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DocumentBuilder(std::string_view text) : numbers_(text) {}

  bool null() override { return document_.null(), true; }
  bool boolean(bool value) override { return document_.boolean(value), true; }
  bool number_integer(number_integer_t) override { return document_.number(numbers_.next()), true; }
  bool number_unsigned(number_unsigned_t) override { return document_.number(numbers_.next()), true; }
  bool number_float(number_float_t, const string_t&) override { return document_.number(numbers_.next()), true; }
  bool string(string_t& value) override { return document_.string(value), true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return document_.beginContainer(JSONDocument::Type::object); }
  bool key(string_t& value) override { return document_.key(value), true; }
  bool end_object() override { return document_.endContainer(), true; }
  bool start_array(std::size_t) override { return document_.beginContainer(JSONDocument::Type::array); }
  bool end_array() override { return document_.endContainer(), true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  JSONDocument& document() { return document_; }

 private:
  NumberLexemes numbers_;
  JSONDocument document_;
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

}  // namespace

std::uint32_t JSONDocument::store(std::string_view text) {
  const auto begin = static_cast<std::uint32_t>(arena_.size());
  arena_.append(text);
  return begin;
}

std::uint32_t JSONDocument::add(Type type, std::string_view text) {
  Node node;
  node.type = type;
  node.textBegin = store(text);
  node.textLength = static_cast<std::uint32_t>(text.size());
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  if (!open_.empty()) {
    Node& parent = nodes_[open_.back()];
    if (parent.type == Type::object) {
      node.keyBegin = pendingKeyBegin_;
      node.keyLength = pendingKeyLength_;
    }
    if (parent.lastChild == kNone) parent.firstChild = index;
    else nodes_[parent.lastChild].nextSibling = index;
    parent.lastChild = index;
    ++parent.childCount;
  }
  nodes_.push_back(node);
  return index;
}

void JSONDocument::boolean(bool value) { nodes_[add(Type::boolean, {})].boolean = value; }

void JSONDocument::key(std::string_view name) {
  pendingKeyBegin_ = store(name);
  pendingKeyLength_ = static_cast<std::uint32_t>(name.size());
}

bool JSONDocument::beginContainer(Type type) {
  if (open_.size() >= kJSONNestingLimit) return false;
  open_.push_back(add(type, {}));
  return true;
}

void JSONDocument::endContainer() {
  if (!open_.empty()) open_.pop_back();
}

void JSONDocument::write(std::string& out, std::uint32_t index, std::size_t indent) const {
  const Node& node = nodes_[index];
  const auto newline = [&](std::size_t level) {
    out.push_back('\n');
    out.append(level * 2, ' ');
  };
  switch (node.type) {
    case Type::null: out += "null"; return;
    case Type::boolean: out += node.boolean ? "true" : "false"; return;
    case Type::number: out += textOf(node.textBegin, node.textLength); return;
    case Type::string: writeString(out, textOf(node.textBegin, node.textLength)); return;
    case Type::array:
    case Type::object: break;
  }
  const bool object = node.type == Type::object;
  if (node.childCount == 0) {
    out += object ? "{}" : "[]";
    return;
  }
  std::vector<std::uint32_t> children;
  children.reserve(node.childCount);
  for (auto child = node.firstChild; child != kNone; child = nodes_[child].nextSibling) children.push_back(child);
  if (object) {
    const auto keyOf = [this](std::uint32_t i) { return textOf(nodes_[i].keyBegin, nodes_[i].keyLength); };
    std::stable_sort(children.begin(), children.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
    // Of repeated keys only the last received is written.
    std::vector<std::uint32_t> unique;
    unique.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i)
      if (i + 1 == children.size() || keyOf(children[i]) != keyOf(children[i + 1])) unique.push_back(children[i]);
    children.swap(unique);
  }
  out.push_back(object ? '{' : '[');
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i) out.push_back(',');
    newline(indent + 1);
    if (object) {
      writeString(out, textOf(nodes_[children[i]].keyBegin, nodes_[children[i]].keyLength));
      out += ": ";
    }
    write(out, children[i], indent + 1);
  }
  newline(indent);
  out.push_back(object ? '}' : ']');
}

std::string JSONDocument::prettyText() const {
  std::string out;
  if (nodes_.empty()) return out;
  out.reserve(arena_.size() * 2 + nodes_.size() * 8);
  write(out, 0, 0);
  return out;
}

std::optional<JSONDocument> parseJSONKeepingNumbers(std::string_view text) {
  DocumentBuilder builder(text);
  builder.document().reserveFor(text.size());
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  if (!builder.document().isComplete()) return std::nullopt;
  return std::move(builder.document());
}

}  // namespace nimbra
