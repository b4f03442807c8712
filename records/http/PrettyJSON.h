#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

// Containers nested deeper than this are refused, so hostile bodies cannot exhaust the stack.
inline constexpr std::size_t kJSONNestingLimit = 512;

// A JSON value held flat (one node list and one text arena, a few allocations for any size) that
// keeps every number as the text it was written with, so pretty-printing never turns 1.0 into 1
// or rounds a 30-digit integer.
class JSONDocument {
 public:
  enum class Type : std::uint8_t { null, boolean, number, string, array, object };

  // Building, in document order. Inside an object every value follows its key().
  void null() { add(Type::null, {}); }
  void boolean(bool value);
  void number(std::string_view text) { add(Type::number, text); }
  void string(std::string_view value) { add(Type::string, value); }
  void key(std::string_view name);
  // False (and nothing added) when the container would nest deeper than the limit.
  bool beginContainer(Type type);
  void endContainer();

  // Room for the values of a JSON text of this size, so building rarely moves the node list.
  void reserveFor(std::size_t textBytes) {
    nodes_.reserve(textBytes / 12 + 1);
    arena_.reserve(textBytes);
  }

  // One complete top-level value was built.
  bool isComplete() const { return !nodes_.empty() && open_.empty(); }
  Type rootType() const { return nodes_.empty() ? Type::null : nodes_.front().type; }

  // Two-space indentation, keys sorted (the last of repeated keys wins), "/" not escaped,
  // non-ASCII kept as UTF-8, empty containers as {} and [].
  std::string prettyText() const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  struct Node {
    Type type = Type::null;
    bool boolean = false;
    std::uint32_t textBegin = 0, textLength = 0;  // a number's text or a string's value
    std::uint32_t keyBegin = 0, keyLength = 0;    // the member name inside an object
    std::uint32_t firstChild = kNone, lastChild = kNone, nextSibling = kNone;
    std::uint32_t childCount = 0;
  };

  std::uint32_t add(Type type, std::string_view text);
  std::uint32_t store(std::string_view text);
  std::string_view textOf(std::uint32_t begin, std::uint32_t length) const { return {arena_.data() + begin, length}; }
  void write(std::string& out, std::uint32_t index, std::size_t indent) const;

  std::vector<Node> nodes_;
  std::string arena_;
  std::vector<std::uint32_t> open_;  // indices of the containers being built
  std::uint32_t pendingKeyBegin_ = 0, pendingKeyLength_ = 0;
};

// Parses one JSON text (any top-level value); nothing when it is not valid JSON or nests too deep.
std::optional<JSONDocument> parseJSONKeepingNumbers(std::string_view text);

}  // namespace nimbra
