#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/sessions/payload/core/NimbraJSONToken.h"
#include "ui/sessions/payload/core/NimbraMarkupToken.h"
#include "ui/sessions/payload/core/PayloadSearchQuery.h"

namespace nimbra {

// What a run of payload text looks like, by role; the window turns roles into the colours of the
// current colour scheme and payload accent. `match` runs are bold, underlined, in the match colour.
enum class PayloadTextRole : std::uint8_t {
  primaryText,
  secondaryText,
  accent,
  jsonString,
  jsonNumber,
  jsonLiteral,
  markupTag,
  markupString,
  markupNumber,
  markupKeyword,
  match,
};

enum class PayloadTextWeight : std::uint8_t { regular, semibold, bold };

struct PayloadTextStyle {
  PayloadTextRole role = PayloadTextRole::primaryText;
  PayloadTextWeight weight = PayloadTextWeight::regular;

  bool operator==(const PayloadTextStyle&) const = default;
};

inline constexpr PayloadTextStyle kSearchMatchStyle{PayloadTextRole::match, PayloadTextWeight::bold};

// A byte range of the styled text with its style.
struct PayloadTextRun {
  std::size_t begin = 0;
  std::size_t length = 0;
  PayloadTextStyle style;

  bool operator==(const PayloadTextRun&) const = default;
};

// A text with its style runs; the runs cover the text from start to end, in order.
struct PayloadStyledText {
  std::string text;
  std::vector<PayloadTextRun> runs;

  bool operator==(const PayloadStyledText&) const = default;

  // Appends `piece` in `style`, extending the last run when it has the same style.
  void append(std::string_view piece, PayloadTextStyle style);
  // Appends `piece` in `base`, with every match of the query in the match style.
  void appendHighlighted(std::string_view piece, PayloadTextStyle base, const PayloadSearchQuery& query);
};

PayloadTextStyle jsonTokenStyle(NimbraJSONTokenKind kind);
PayloadTextStyle markupTokenStyle(NimbraMarkupTokenKind kind);

PayloadStyledText highlightedText(std::string_view text, PayloadTextStyle base, const PayloadSearchQuery& query);
// Each token is searched on its own, so a match that crosses a token border is not highlighted
// (countSearchMatches over the whole text still counts it).
PayloadStyledText jsonStyledText(const std::vector<NimbraJSONToken>& tokens, const PayloadSearchQuery& query);
PayloadStyledText markupStyledText(const std::vector<NimbraMarkupToken>& tokens, const PayloadSearchQuery& query);

inline std::size_t countSearchMatches(std::string_view text, const PayloadSearchQuery& query) {
  return query.countMatches(text);
}

}  // namespace nimbra
