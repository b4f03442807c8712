#include "ui/sessions/payload/core/MarkupTokenizer.h"

#include <array>

#include "platform/Text.h"
#include "ui/sessions/payload/core/PayloadCharacters.h"
#include "ui/sessions/payload/core/TokenRuns.h"

namespace nimbra {

namespace {

using Kind = NimbraMarkupTokenKind;

constexpr std::array<std::string_view, 5> kMarkupSigns = {"<!doctype", "<html", "<script", "<body", "<svg"};
constexpr std::array<std::string_view, 5> kScriptSigns = {"function(", "function ()", "const ", "let ", "var "};
constexpr std::string_view kPunctuation = "{}()[];,.=:+-*/&|!<>";

bool showsMarkupOrScript(std::string_view text) {
  // Every sign is ASCII, and no other character lowercases into one of their letters, so an
  // ASCII-insensitive search finds exactly what a search in the lowercased text would.
  for (const auto sign : kMarkupSigns)
    if (asciiCaseInsensitiveContains(text, sign)) return true;
  for (const auto sign : kScriptSigns)
    if (asciiCaseInsensitiveContains(text, sign)) return true;
  return false;
}

// End of a token that runs through the first `closer` at or after `from`, or to the end.
std::size_t throughCloser(std::string_view text, std::size_t from, std::string_view closer) {
  const std::size_t found = text.find(closer, from);
  return found == std::string_view::npos ? text.size() : found + closer.size();
}

std::size_t lineCommentEnd(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n') return i;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return i;
  }
  return text.size();
}

// Skips the character after a backslash at `position` (the backslash itself included).
std::size_t afterEscape(std::string_view text, std::size_t position) {
  ++position;
  if (position < text.size()) nextPayloadCharacter(text, position);
  return position;
}

std::size_t tagEnd(std::string_view text, std::size_t begin) {
  std::size_t position = begin + 1;
  char quote = 0;
  while (position < text.size()) {
    const char c = text[position];
    if (c == '\\') {
      position = afterEscape(text, position);
      continue;
    }
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return position + 1;
    }
    nextPayloadCharacter(text, position);
  }
  return text.size();
}

std::size_t stringEnd(std::string_view text, std::size_t begin) {
  const char quote = text[begin];
  std::size_t position = begin + 1;
  while (position < text.size()) {
    const char c = text[position];
    if (c == '\\') {
      position = afterEscape(text, position);
      continue;
    }
    if (c == quote) return position + 1;
    nextPayloadCharacter(text, position);
  }
  return text.size();
}

bool isWordStart(char32_t scalar) { return isPayloadLetter(scalar) || scalar == '_' || scalar == '$'; }
bool isWordContinuation(char32_t scalar) { return isWordStart(scalar) || isPayloadNumber(scalar); }

template <class Predicate>
std::size_t extentWhile(std::string_view text, std::size_t position, Predicate predicate) {
  while (position < text.size()) {
    std::size_t next = position;
    if (!predicate(nextPayloadCharacter(text, next))) break;
    position = next;
  }
  return position;
}

}  // namespace

const std::unordered_set<std::string_view>& scriptKeywords() {
  static const std::unordered_set<std::string_view> keywords = {
      "async",  "await",   "break",      "case",   "catch",  "class",     "const",  "continue", "default",
      "delete", "do",      "else",       "export", "extends", "false",    "finally", "for",     "function",
      "if",     "import",  "in",         "instanceof", "let", "new",      "null",   "of",       "return",
      "static", "super",   "switch",     "this",   "throw",  "true",      "try",    "typeof",   "undefined",
      "var",    "void",    "while",      "with",   "yield"};
  return keywords;
}

bool isMarkupTagStart(std::string_view text, std::size_t position) {
  std::size_t next = position + 1;
  if (next >= text.size()) return false;
  const char32_t scalar = nextPayloadCharacter(text, next);
  return scalar == '/' || scalar == '!' || scalar == '?' || isPayloadLetter(scalar);
}

std::optional<std::vector<NimbraMarkupToken>> tokenizeMarkup(std::string_view text) {
  if (!showsMarkupOrScript(text)) return std::nullopt;
  const auto& keywords = scriptKeywords();
  std::vector<NimbraMarkupToken> tokens;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::string_view rest = text.substr(position);
    const char c = text[position];
    std::size_t end;
    Kind kind;
    if (rest.starts_with("<!--")) {
      end = throughCloser(text, position, "-->");
      kind = Kind::comment;
    } else if (rest.starts_with("/*")) {
      end = throughCloser(text, position, "*/");
      kind = Kind::comment;
    } else if (rest.starts_with("//")) {
      end = lineCommentEnd(text, position);
      kind = Kind::comment;
    } else if (c == '<' && isMarkupTagStart(text, position)) {
      end = tagEnd(text, position);
      kind = Kind::tag;
    } else if (c == '"' || c == '\'' || c == '`') {
      end = stringEnd(text, position);
      kind = Kind::string;
    } else {
      std::size_t next = position;
      const char32_t scalar = nextPayloadCharacter(text, next);
      if (isWordStart(scalar)) {
        end = extentWhile(text, next, isWordContinuation);
        kind = keywords.contains(text.substr(position, end - position)) ? Kind::keyword : Kind::plain;
      } else if (isPayloadNumber(scalar)) {
        end = extentWhile(text, next, [](char32_t s) { return isPayloadNumber(s) || s == '.'; });
        kind = Kind::number;
      } else {
        end = next;
        kind = scalar < 0x80 && kPunctuation.find(static_cast<char>(scalar)) != std::string_view::npos
                   ? Kind::punctuation
                   : Kind::plain;
      }
    }
    appendToken(tokens, text.substr(position, end - position), kind);
    position = end;
  }
  return tokens;
}

}  // namespace nimbra
