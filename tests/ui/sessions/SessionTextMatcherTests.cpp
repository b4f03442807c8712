#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/sessions/core/SessionTextMatcher.h"
#include "ui/sessions/payload/core/PayloadSearchQuery.h"

namespace nimbra {
namespace {

struct Case {
  const char* query;
  const char* text;
  bool matches;
};

// The list's matcher finds exactly what the payload panel highlights.
TEST(SessionTextMatcher, MatchesLikeThePayloadHighlighting) {
  const std::vector<Case> cases{
      {"CAFE", "un café noir", true},            // case and diacritics ignored
      {"café", "CAFE", true},
      {"straße", "STRASSE", true},                // full case folding
      {"s", "\xC3\x9F", false},                 // half of ß's folding is no match
      {"ss", "stra\xC3\x9F" "e", true},
      {"e", "\xC3\xA9", true},                    // é decomposes to e and a mark
      {"\xCC\x81", "caf\xC3\xA9", false},         // a mark alone folds to nothing: no match
      {"fi", "\xEF\xAC\x81", true},               // the ligature ﬁ folds to fi as one character
      {"f", "\xEF\xAC\x81", false},
      {"  host\t", "Host: x", true},               // the query is trimmed
      {"   ", "anything", false},                   // a blank query matches nothing
      {"\xEF\xBF\xBD", "ab\xFF" "cd", true},       // a malformed byte reads as U+FFFD
      {"bc", "ab\xFF" "cd", false},
      {"😀x", "a😀X", true},                       // beyond the Basic Multilingual Plane
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
      {"中文", "这是中文内容", true},
      {"x-trace", "X-TRACE-TOKEN: 1", true},
      {"token", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionTextMatcher(c.query).matches(c.text), c.matches) << c.query << " in " << c.text;
    EXPECT_EQ(PayloadSearchQuery(c.query).countMatches(c.text) > 0, c.matches) << "highlighting: " << c.query;
  }
}

// Random texts over a small alphabet of ASCII, accented, folding and broken characters: the
// matcher and the highlighter agree on every pair.
TEST(SessionTextMatcher, AgreesWithTheHighlighterOnRandomTexts) {
  const std::vector<std::string> alphabet{"a", "A", "e", "\xC3\xA9", "\xC3\x89", "s", "S", "\xC3\x9F", "f", "i",
                                          "\xEF\xAC\x81", "\xCC\x81", "\xFF", "\xE4\xB8", "\xE4\xB8\xAD", " "};
  std::mt19937 random(20240611);
  const auto word = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int i = 0; i < 4000; ++i) {
    const std::string query = word(1 + random() % 3);
    const std::string text = word(random() % 12);
    EXPECT_EQ(SessionTextMatcher(query).matches(text), PayloadSearchQuery(query).countMatches(text) > 0)
        << "query " << ::testing::PrintToString(query) << " text " << ::testing::PrintToString(text);
  }
}

// Long texts take the matcher's bulk paths: ASCII eight bytes at a time and pieces of 8 KiB
// folded and searched one after another. Every pair of neighbouring ASCII characters (the
// letters' edges '@', 'A', 'Z', '[', '`', 'a', 'z', '{' included) at every offset within a word,
// and a query across the border of two pieces at every offset around it, give the
// highlighter's answer.
TEST(SessionTextMatcher, AgreesWithTheHighlighterOnLongTexts) {
  for (std::size_t shift = 0; shift < 8; ++shift) {
    std::string text(shift, '.');
    for (int c = 1; c < 128; ++c) text += static_cast<char>(c);
    text += "\xC3\xA9";  // not all ASCII, so the text is folded
    for (int c = 1; c + 1 < 128; ++c) {
      const std::string query{static_cast<char>(c), static_cast<char>(c + 1)};
      EXPECT_EQ(SessionTextMatcher(query).matches(text), PayloadSearchQuery(query).countMatches(text) > 0)
          << "shift " << shift << " query " << ::testing::PrintToString(query);
    }
  }
  for (std::size_t before = 8180; before < 8200; ++before) {
    const std::string text = std::string(before, 'x') + "\xE4\xB8\xAD" "Z\xC3\xBC" "rich" + std::string(100, 'y');
    EXPECT_TRUE(SessionTextMatcher("\xE4\xB8\xAD" "zurich").matches(text)) << before;
    EXPECT_TRUE(SessionTextMatcher("xzuri").matches(std::string(before, 'x') + "ZURICH" + std::string(9000, 'y') + "\xC3\xA9"))
        << before;
    EXPECT_FALSE(SessionTextMatcher("xzurichy\xC3\xA9").matches(text)) << before;
  }
}

}  // namespace
}  // namespace nimbra
