#include "records/http/XmlPropertyListReader.h"

#include <expat.h>

#include <charconv>
#include <climits>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Base64.h"

namespace nimbra {
namespace {

// Expat takes its input in pieces whose length fits an int.
constexpr std::size_t kParsePieceBytes = 1 << 20;
constexpr std::string_view kXmlWhiteSpace = " \t\r\n";

std::string_view trimmedXmlWhiteSpace(std::string_view text) {
  const auto first = text.find_first_not_of(kXmlWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kXmlWhiteSpace) - first + 1);
}

// An optional sign, then decimal digits or "0x" and hexadecimal digits.
bool parseInteger(std::string_view text, PropertyListValue& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars would take a second sign; the text must be digits only.
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  constexpr auto kLargestSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kLargestSigned + 1) return false;
    value.integer = static_cast<std::int64_t>(~magnitude + 1);
  } else {
    value.integer = static_cast<std::int64_t>(magnitude);
    value.integerIsUnsigned = magnitude > kLargestSigned;
  }
  return true;
}

bool parseReal(std::string_view text, double& number) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// "2024-05-01T08:30:00Z", always UTC.
bool parseDate(std::string_view text, double& secondsSince1970) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return false;
  const auto field = [&](std::size_t at, std::size_t length, int lowest, int highest, int& out) {
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, out);
    return error == std::errc() && end == text.data() + at + length && text[at] != '-' && text[at] != '+' &&
           out >= lowest && out <= highest;
  };
  std::tm parts{};
  int year = 0, month = 0;
  if (!field(0, 4, 0, 9999, year) || !field(5, 2, 1, 12, month) || !field(8, 2, 1, 31, parts.tm_mday) ||
      !field(11, 2, 0, 23, parts.tm_hour) || !field(14, 2, 0, 59, parts.tm_min) || !field(17, 2, 0, 60, parts.tm_sec))
    return false;
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  secondsSince1970 = static_cast<double>(::timegm(&parts));
  return true;
}

bool parseData(std::string_view text, std::vector<std::uint8_t>& data) {
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text) {
    if (kXmlWhiteSpace.find(c) == std::string_view::npos) compact.push_back(c);
  }
  return base64DecodeAppend(compact, data);
}

class XmlPropertyListReader {
 public:
  std::optional<PropertyListValue> read(std::span<const std::uint8_t> bytes) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return std::nullopt;
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlPropertyListReader::onStart, &XmlPropertyListReader::onEnd);
    XML_SetCharacterDataHandler(parser_, &XmlPropertyListReader::onText);
    // Entities are how an XML document grows without bound; a property list never declares any.
    XML_SetEntityDeclHandler(parser_, &XmlPropertyListReader::onEntityDeclaration);
    std::size_t offset = 0;
    do {
      const std::size_t piece = std::min(kParsePieceBytes, bytes.size() - offset);
      const bool last = offset + piece == bytes.size();
      if (XML_Parse(parser_, reinterpret_cast<const char*>(bytes.data() + offset), static_cast<int>(piece), last) !=
              XML_STATUS_OK ||
          failed_)
        return std::nullopt;
      offset += piece;
    } while (offset < bytes.size());
    if (!root_ || !containers_.empty()) return std::nullopt;
    return std::move(root_);
  }

 private:
  enum class Leaf { none, key, string, integer, real, date, data, boolean };

  struct Container {
    PropertyListValue value;
    std::optional<std::string> pendingKey;
  };

  static void onStart(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<XmlPropertyListReader*>(self)->start(name);
  }
  static void onEnd(void* self, const XML_Char* name) { static_cast<XmlPropertyListReader*>(self)->end(name); }
  static void onText(void* self, const XML_Char* text, int length) {
    static_cast<XmlPropertyListReader*>(self)->characters(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XmlPropertyListReader*>(self)->fail();
  }

  void fail() {
    if (!failed_) XML_StopParser(parser_, XML_FALSE);
    failed_ = true;
  }

  bool expectsKey() const {
    return !containers_.empty() && containers_.back().value.type == PropertyListValue::Type::dictionary &&
           !containers_.back().pendingKey;
  }

  bool expectsValue() const {
    if (containers_.empty()) return !root_;
    const auto& top = containers_.back();
    return top.value.type == PropertyListValue::Type::array || top.pendingKey.has_value();
  }

  void start(std::string_view name) {
    if (failed_) return;
    if (leaf_ != Leaf::none) return fail();  // no element inside a leaf
    ++elementDepth_;
    if (name == "plist") {
      // Only as the document element, around the one value.
      if (elementDepth_ != 1) return fail();
      return;
    }
    if (name == "key") {
      if (!expectsKey()) return fail();
      return beginLeaf(Leaf::key);
    }
    if (!expectsValue() || ++objects_ > kPropertyListExpandedObjectLimit) return fail();
    if (name == "dict" || name == "array") {
      if (containers_.size() >= kPropertyListNestingLimit) return fail();
      Container container;
      container.value.type = name == "dict" ? PropertyListValue::Type::dictionary : PropertyListValue::Type::array;
      containers_.push_back(std::move(container));
      return;
    }
    if (name == "string") return beginLeaf(Leaf::string);
    if (name == "integer") return beginLeaf(Leaf::integer);
    if (name == "real") return beginLeaf(Leaf::real);
    if (name == "date") return beginLeaf(Leaf::date);
    if (name == "data") return beginLeaf(Leaf::data);
    if (name == "true" || name == "false") {
      booleanValue_ = name == "true";
      return beginLeaf(Leaf::boolean);
    }
    fail();
  }

  void beginLeaf(Leaf leaf) {
    leaf_ = leaf;
    text_.clear();
  }

  void end(std::string_view name) {
    if (failed_) return;
    --elementDepth_;
    if (leaf_ != Leaf::none) return endLeaf();
    if (name == "plist") return;
    // A dictionary or an array; expat has already matched the tags.
    Container container = std::move(containers_.back());
    containers_.pop_back();
    if (container.pendingKey) return fail();  // a key without its value
    attach(std::move(container.value));
  }

  void endLeaf() {
    const Leaf leaf = std::exchange(leaf_, Leaf::none);
    if (leaf == Leaf::key) {
      containers_.back().pendingKey = std::move(text_);
      return;
    }
    PropertyListValue value;
    const std::string_view trimmed = trimmedXmlWhiteSpace(text_);
    bool sound = true;
    switch (leaf) {
      case Leaf::string:
        value.type = PropertyListValue::Type::string;
        value.text = std::move(text_);
        break;
      case Leaf::integer:
        value.type = PropertyListValue::Type::integer;
        sound = parseInteger(trimmed, value);
        break;
      case Leaf::real:
        value.type = PropertyListValue::Type::real;
        sound = parseReal(trimmed, value.real);
        break;
      case Leaf::date:
        value.type = PropertyListValue::Type::date;
        sound = parseDate(trimmed, value.real);
        break;
      case Leaf::data:
        value.type = PropertyListValue::Type::data;
        sound = parseData(trimmed, value.data);
        break;
      case Leaf::boolean:
        value.type = PropertyListValue::Type::boolean;
        value.boolean = booleanValue_;
        sound = trimmed.empty();
        break;
      case Leaf::key:
      case Leaf::none:
        break;
    }
    if (!sound) return fail();
    attach(std::move(value));
  }

  void attach(PropertyListValue value) {
    if (containers_.empty()) {
      root_ = std::move(value);
      return;
    }
    auto& top = containers_.back();
    if (top.value.type == PropertyListValue::Type::array) {
      top.value.elements.push_back(std::move(value));
    } else {
      top.value.keys.push_back(std::move(*top.pendingKey));
      top.value.values.push_back(std::move(value));
      top.pendingKey.reset();
    }
  }

  void characters(std::string_view text) {
    if (failed_) return;
    if (leaf_ != Leaf::none) {
      text_.append(text);
    } else if (!trimmedXmlWhiteSpace(text).empty()) {
      fail();  // text between elements
    }
  }

  XML_Parser parser_ = nullptr;
  std::vector<Container> containers_;
  std::optional<PropertyListValue> root_;
  Leaf leaf_ = Leaf::none;
  std::string text_;
  bool booleanValue_ = false;
  std::size_t elementDepth_ = 0;
  std::size_t objects_ = 0;
  bool failed_ = false;
};

}  // namespace

std::optional<PropertyListValue> readXmlPropertyList(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  return XmlPropertyListReader().read(bytes);
}

}  // namespace nimbra
