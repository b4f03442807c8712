#include "ui/sessions/payload/core/JSONTokenizer.h"

#include <nlohmann/json.hpp>

#include "ui/sessions/payload/core/PayloadCharacters.h"
#include "ui/sessions/payload/core/TokenRuns.h"

namespace nimbra {

namespace {

using Kind = NimbraJSONTokenKind;

bool qualifiesAsJSON(std::string_view span) {
  if (nlohmann::json::accept(span)) return true;
  // Pretty-printed JSON cut for display is no longer valid, but its quoted keys still show it.
  return span.find("\":") != std::string_view::npos || span.find("\" :") != std::string_view::npos;
}

// Scans a string whose opening quote is at `begin`; returns the end of the token and whether a
// closing quote was found.
std::pair<std::size_t, bool> scanString(std::string_view span, std::size_t begin) {
  std::size_t position = begin + 1;
  while (position < span.size()) {
    const char c = span[position];
    if (c == '\\') {
      ++position;
      if (position < span.size()) nextPayloadCharacter(span, position);
      continue;
    }
    if (c == '"') return {position + 1, true};
    nextPayloadCharacter(span, position);
  }
  return {span.size(), false};
}

bool isFollowedByColon(std::string_view span, std::size_t position) {
  while (position < span.size()) {
    std::size_t next = position;
    const char32_t scalar = nextPayloadCharacter(span, next);
    if (!isPayloadWhiteSpace(scalar)) return scalar == ':';
    position = next;
  }
  return false;
}

bool isNumberContinuation(char32_t scalar) {
  return isPayloadNumber(scalar) || scalar == '.' || scalar == 'e' || scalar == 'E' || scalar == '+' || scalar == '-';
}

void tokenizeSpan(std::string_view span, std::vector<NimbraJSONToken>& tokens) {
  std::size_t position = 0;
  while (position < span.size()) {
    const char c = span[position];
    if (c == '"') {
      const auto [end, closed] = scanString(span, position);
      const Kind kind = closed && isFollowedByColon(span, end) ? Kind::key : Kind::string;
      appendToken(tokens, span.substr(position, end - position), kind);
      position = end;
      continue;
    }
    std::size_t next = position;
    const char32_t scalar = nextPayloadCharacter(span, next);
    if (scalar == '-' || isPayloadNumber(scalar)) {
      std::size_t end = next;
      while (end < span.size()) {
        std::size_t after = end;
        if (!isNumberContinuation(nextPayloadCharacter(span, after))) break;
        end = after;
      }
      appendToken(tokens, span.substr(position, end - position), Kind::number);
      position = end;
      continue;
    }
    bool literal = false;
    for (const std::string_view word : {"true", "false", "null"}) {
      if (span.substr(position).starts_with(word)) {
        appendToken(tokens, word, Kind::literal);
        position += word.size();
        literal = true;
        break;
      }
    }
    if (literal) continue;
    const bool punctuation = c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':';
    appendToken(tokens, span.substr(position, next - position), punctuation ? Kind::punctuation : Kind::plain);
    position = next;
  }
}

}  // namespace

std::optional<std::vector<NimbraJSONToken>> tokenizeJSON(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::size_t start = text.find_first_of("{[");
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t last = text.find_last_of("}]");
  if (last == std::string_view::npos || last < start) return std::nullopt;
  const std::string_view span = text.substr(start, last - start + 1);
  if (!qualifiesAsJSON(span)) return std::nullopt;

  std::vector<NimbraJSONToken> tokens;
  appendToken(tokens, text.substr(0, start), Kind::plain);
  tokenizeSpan(span, tokens);
  appendToken(tokens, text.substr(last + 1), Kind::plain);
  return tokens;
}

}  // namespace nimbra
