#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "ui/sessions/payload/core/JSONTokenizer.h"
#include "ui/sessions/payload/core/MarkupTokenizer.h"
#include "ui/sessions/payload/core/PayloadStyledText.h"

namespace nimbra {
namespace {

using Role = PayloadTextRole;

// The matched pieces of a styled text, in order.
std::vector<std::string> highlightedPieces(const PayloadStyledText& styled) {
  std::vector<std::string> pieces;
  for (const auto& run : styled.runs)
    if (run.style == kSearchMatchStyle) pieces.push_back(styled.text.substr(run.begin, run.length));
  return pieces;
}

void expectRunsCoverTheText(const PayloadStyledText& styled) {
  std::size_t position = 0;
  for (const auto& run : styled.runs) {
    EXPECT_EQ(run.begin, position);
    EXPECT_GT(run.length, 0u);
    position += run.length;
  }
  EXPECT_EQ(position, styled.text.size());
}

TEST(PayloadSearch, MatchesIgnoreCaseAndDiacriticsAndNeverOverlap) {
  struct Case {
    const char* query;
    std::string text;
    std::vector<std::string> matched;
  };
  const std::vector<Case> cases = {
      {"  json  ", "JSON and jsón", {"JSON", "jsón"}},
      {"\n json\t", "a json", {"json"}},
      {"aa", "aaaa", {"aa", "aa"}},
      {"aa", "aaa", {"aa"}},
      {"strasse", "STRASSE Straße", {"STRASSE", "Straße"}},
      {"e", "cafe\u0301 café", {"e\u0301", "é"}},  // a decomposed accent belongs to its letter
      {"o", "Ōkami ō", {"Ō", "ō"}},
      {"新", "新的 新", {"新", "新"}},
  };
  for (const auto& c : cases) {
    const PayloadSearchQuery query(c.query);
    std::vector<std::string> found;
    for (const auto& range : query.matches(c.text)) found.push_back(c.text.substr(range.begin, range.end - range.begin));
    EXPECT_EQ(found, c.matched) << c.query << " in " << c.text;
    EXPECT_EQ(query.countMatches(c.text), c.matched.size()) << c.query;
  }
}

TEST(PayloadSearch, MatchesCoverWholeCharactersOnly) {
  // "s" is half of the folded "ß": it is no match of its own.
  EXPECT_TRUE(PayloadSearchQuery("s").matches("ß").empty());
  EXPECT_EQ(PayloadSearchQuery("ss").countMatches("ß"), 1u);
}

TEST(PayloadSearch, QueriesThatFoldToNothingMatchNothingAndReturnAtOnce) {
  // Blank queries, and a query of combining marks alone (it folds to nothing), must neither
  // highlight nor count, and must not loop on empty matches.
  for (const std::string blank : {"", "   ", "\n\t", "\u0301", " \u0301\u0308 "}) {
    const PayloadSearchQuery query(blank);
    EXPECT_TRUE(query.isEmpty()) << blank;
    auto finished = std::async(std::launch::async, [&] {
      const std::string text(4096, 'a');
      return std::make_pair(query.countMatches(text), highlightedText(text, {}, query));
    });
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "stalled on " << blank;
    const auto [count, styled] = finished.get();
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(styled.runs.size(), 1u);
    EXPECT_EQ(styled.runs[0].style, PayloadTextStyle{});
  }
}

TEST(PayloadHighlighting, HighlightedTextSplitsRunsAroundMatches) {
  const PayloadStyledText styled = highlightedText("one Two one", {Role::secondaryText, PayloadTextWeight::semibold},
                                                   PayloadSearchQuery("one"));
  const std::vector<PayloadTextRun> expected = {{0, 3, kSearchMatchStyle},
                                                {3, 5, {Role::secondaryText, PayloadTextWeight::semibold}},
                                                {8, 3, kSearchMatchStyle}};
  EXPECT_EQ(styled.runs, expected) << "a text ending with a match ends with its run; nothing empty follows";
  EXPECT_TRUE(highlightedText("", {}, PayloadSearchQuery("x")).runs.empty());
  EXPECT_EQ(countSearchMatches("", PayloadSearchQuery("x")), 0u);
}

TEST(PayloadHighlighting, HitsAcrossTokenBordersAreCountedButNotHighlighted) {
  const std::string json = R"({"name": "value"})";
  const auto tokens = tokenizeJSON(json);
  ASSERT_TRUE(tokens.has_value());

  // Inside the key token: highlighted there, and the key keeps its accent style around it.
  const PayloadSearchQuery inside("e\"");
  const auto styledInside = jsonStyledText(*tokens, inside);
  expectRunsCoverTheText(styledInside);
  EXPECT_EQ(highlightedPieces(styledInside), (std::vector<std::string>{"e\"", "e\""}));
  EXPECT_EQ(countSearchMatches(json, inside), 2u);

  // The quote closes the key token and the colon is punctuation: one hit, highlighted nowhere.
  const PayloadSearchQuery across("\":");
  const auto styledAcross = jsonStyledText(*tokens, across);
  expectRunsCoverTheText(styledAcross);
  EXPECT_TRUE(highlightedPieces(styledAcross).empty());
  EXPECT_EQ(countSearchMatches(json, across), 1u);

  // The same holds for markup: "p>hi" spans a tag and a plain run.
  const std::string html = "<!doctype html><p>hi</p>";
  const auto markup = tokenizeMarkup(html);
  ASSERT_TRUE(markup.has_value());
  const PayloadSearchQuery markupAcross("p>hi");
  EXPECT_TRUE(highlightedPieces(markupStyledText(*markup, markupAcross)).empty());
  EXPECT_EQ(countSearchMatches(html, markupAcross), 1u);
}

TEST(PayloadHighlighting, TokenKindsTakeTheirRoleAndWeightAndMatchesOverrideThem) {
  const auto tokens = tokenizeJSON(R"({"k": "s", "n": 1, "b": true})");
  ASSERT_TRUE(tokens.has_value());
  const auto styled = jsonStyledText(*tokens, PayloadSearchQuery());
  expectRunsCoverTheText(styled);
  auto styleOf = [&](std::string_view piece) {
    const std::size_t at = styled.text.find(piece);
    for (const auto& run : styled.runs)
      if (run.begin <= at && at < run.begin + run.length) return run.style;
    return PayloadTextStyle{};
  };
  EXPECT_EQ(styleOf("\"k\""), (PayloadTextStyle{Role::accent, PayloadTextWeight::semibold}));
  EXPECT_EQ(styleOf("\"s\""), (PayloadTextStyle{Role::jsonString, PayloadTextWeight::regular}));
  EXPECT_EQ(styleOf("1"), (PayloadTextStyle{Role::jsonNumber, PayloadTextWeight::regular}));
  EXPECT_EQ(styleOf("true"), (PayloadTextStyle{Role::jsonLiteral, PayloadTextWeight::regular}));
  EXPECT_EQ(styleOf("{"), (PayloadTextStyle{Role::secondaryText, PayloadTextWeight::regular}));

  // A matched key is bold in the match style, not semibold in the accent.
  const auto matched = jsonStyledText(*tokens, PayloadSearchQuery("K"));
  EXPECT_EQ(highlightedPieces(matched), std::vector<std::string>{"k"});

  EXPECT_EQ(markupTokenStyle(NimbraMarkupTokenKind::keyword), (PayloadTextStyle{Role::markupKeyword, PayloadTextWeight::semibold}));
  EXPECT_EQ(markupTokenStyle(NimbraMarkupTokenKind::tag), (PayloadTextStyle{Role::markupTag, PayloadTextWeight::semibold}));
  EXPECT_EQ(markupTokenStyle(NimbraMarkupTokenKind::comment), markupTokenStyle(NimbraMarkupTokenKind::punctuation));
}

}  // namespace
}  // namespace nimbra
