#include "ui/sessions/payload/core/PayloadStyledText.h"

namespace nimbra {

void PayloadStyledText::append(std::string_view piece, PayloadTextStyle style) {
  if (piece.empty()) return;
  if (!runs.empty() && runs.back().style == style) {
    runs.back().length += piece.size();
  } else {
    runs.push_back(PayloadTextRun{text.size(), piece.size(), style});
  }
  text.append(piece);
}

void PayloadStyledText::appendHighlighted(std::string_view piece, PayloadTextStyle base,
                                          const PayloadSearchQuery& query) {
  if (query.isEmpty()) {
    append(piece, base);
    return;
  }
  std::size_t position = 0;
  for (const TextRange& match : query.matches(piece)) {
    append(piece.substr(position, match.begin - position), base);
    append(piece.substr(match.begin, match.end - match.begin), kSearchMatchStyle);
    position = match.end;
  }
  append(piece.substr(position), base);
}

PayloadTextStyle jsonTokenStyle(NimbraJSONTokenKind kind) {
  using Role = PayloadTextRole;
  using Weight = PayloadTextWeight;
  switch (kind) {
    case NimbraJSONTokenKind::plain: return {Role::primaryText, Weight::regular};
    case NimbraJSONTokenKind::key: return {Role::accent, Weight::semibold};
    case NimbraJSONTokenKind::string: return {Role::jsonString, Weight::regular};
    case NimbraJSONTokenKind::number: return {Role::jsonNumber, Weight::regular};
    case NimbraJSONTokenKind::literal: return {Role::jsonLiteral, Weight::regular};
    case NimbraJSONTokenKind::punctuation: return {Role::secondaryText, Weight::regular};
  }
  return {};
}

PayloadTextStyle markupTokenStyle(NimbraMarkupTokenKind kind) {
  using Role = PayloadTextRole;
  using Weight = PayloadTextWeight;
  switch (kind) {
    case NimbraMarkupTokenKind::plain: return {Role::primaryText, Weight::regular};
    case NimbraMarkupTokenKind::tag: return {Role::markupTag, Weight::semibold};
    case NimbraMarkupTokenKind::string: return {Role::markupString, Weight::regular};
    case NimbraMarkupTokenKind::number: return {Role::markupNumber, Weight::regular};
    case NimbraMarkupTokenKind::keyword: return {Role::markupKeyword, Weight::semibold};
    case NimbraMarkupTokenKind::comment: return {Role::secondaryText, Weight::regular};
    case NimbraMarkupTokenKind::punctuation: return {Role::secondaryText, Weight::regular};
  }
  return {};
}

PayloadStyledText highlightedText(std::string_view text, PayloadTextStyle base, const PayloadSearchQuery& query) {
  PayloadStyledText styled;
  styled.appendHighlighted(text, base, query);
  return styled;
}

namespace {

template <class Token, class StyleOf>
PayloadStyledText styledTokens(const std::vector<Token>& tokens, const PayloadSearchQuery& query, StyleOf styleOf) {
  PayloadStyledText styled;
  std::size_t total = 0;
  for (const auto& token : tokens) total += token.text.size();
  styled.text.reserve(total);
  for (const auto& token : tokens) styled.appendHighlighted(token.text, styleOf(token.kind), query);
  return styled;
}

}  // namespace

PayloadStyledText jsonStyledText(const std::vector<NimbraJSONToken>& tokens, const PayloadSearchQuery& query) {
  return styledTokens(tokens, query, jsonTokenStyle);
}

PayloadStyledText markupStyledText(const std::vector<NimbraMarkupToken>& tokens, const PayloadSearchQuery& query) {
  return styledTokens(tokens, query, markupTokenStyle);
}

}  // namespace nimbra
