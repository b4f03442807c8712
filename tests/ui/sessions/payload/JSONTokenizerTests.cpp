#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/sessions/payload/TokenText.h"
#include "ui/sessions/payload/core/JSONTokenizer.h"

namespace nimbra {
namespace {

using K = NimbraJSONTokenKind;

void expectWellFormed(const std::string& input, const std::vector<NimbraJSONToken>& tokens) {
  EXPECT_EQ(test::joinedTokenText(tokens), input) << "joining the tokens must give the input back";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_FALSE(tokens[i].text.empty()) << input;
    if (i > 0) {
      EXPECT_NE(tokens[i].kind, tokens[i - 1].kind) << "neighbours of one kind merge: " << input;
    }
  }
}

struct Case {
  const char* why;
  std::string input;
  std::vector<NimbraJSONToken> tokens;
};

TEST(JSONTokenizer, CutsQualifyingTextsIntoRuns) {
  const std::vector<Case> cases = {
      {"array with a blank after the comma: six runs", "[1, 2]",
       {{"[", K::punctuation}, {"1", K::number}, {",", K::punctuation}, {" ", K::plain}, {"2", K::number},
        {"]", K::punctuation}}},
      {"log lines around an object stay plain; a blank before the colon still makes a key",
       "start log\n{\"a\" : true, \"b\":null}\nend log",
       {{"start log\n", K::plain},
        {"{", K::punctuation},
        {"\"a\"", K::key},
        {" ", K::plain},
        {":", K::punctuation},
        {" ", K::plain},
        {"true", K::literal},
        {",", K::punctuation},
        {" ", K::plain},
        {"\"b\"", K::key},
        {":", K::punctuation},
        {"null", K::literal},
        {"}", K::punctuation},
        {"\nend log", K::plain}}},
      {"an escaped quote stays inside one string", R"({"k":"say \"hi\""})",
       {{"{", K::punctuation}, {"\"k\"", K::key}, {":", K::punctuation}, {R"("say \"hi\"")", K::string},
        {"}", K::punctuation}}},
      {"an escaped backslash neither escapes nor closes", R"(["a\\", 1])",
       {{"[", K::punctuation}, {R"("a\\")", K::string}, {",", K::punctuation}, {" ", K::plain}, {"1", K::number},
        {"]", K::punctuation}}},
      {"an unclosed string runs to the end of the span and is no key", "{\"a\":\"open}",
       {{"{", K::punctuation}, {"\"a\"", K::key}, {":", K::punctuation}, {"\"open}", K::string}}},
      {"a lone minus qualifies through the quoted key and is a number", "{\"a\":-}",
       {{"{", K::punctuation}, {"\"a\"", K::key}, {":", K::punctuation}, {"-", K::number}, {"}", K::punctuation}}},
      {"numbers take signs, dots and exponents", "[-1.5e+3]",
       {{"[", K::punctuation}, {"-1.5e+3", K::number}, {"]", K::punctuation}}},
      {"a word that begins with null is the literal and plain letters", "{\"a\":nullx}",
       {{"{", K::punctuation}, {"\"a\"", K::key}, {":", K::punctuation}, {"null", K::literal}, {"x", K::plain},
        {"}", K::punctuation}}},
      {"two opening brackets merge; closing ones too", "[[true]]",
       {{"[[", K::punctuation}, {"true", K::literal}, {"]]", K::punctuation}}},
      {"a string followed only by blanks up to the span's end is a string", "[\"x\"  ]",
       {{"[", K::punctuation}, {"\"x\"", K::string}, {"  ", K::plain}, {"]", K::punctuation}}},
      {"non-ASCII digits are number characters; letters outside strings are plain", "{\"k\":[\u0663, é]}",
       {{"{", K::punctuation}, {"\"k\"", K::key}, {":[", K::punctuation}, {"\u0663", K::number},
        {",", K::punctuation}, {" é", K::plain}, {"]}", K::punctuation}}},
  };
  for (const auto& c : cases) {
    const auto tokens = tokenizeJSON(c.input);
    ASSERT_TRUE(tokens.has_value()) << c.why;
    EXPECT_EQ(*tokens, c.tokens) << c.why;
    expectWellFormed(c.input, *tokens);
  }
}

TEST(JSONTokenizer, AnswersNothingForTextsThatDoNotQualify) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"no bracket", "plain words only"},
      {"the only closer stands before the only opener", "} and then {"},
      {"unquoted key: not valid JSON and no quote before a colon", "var config = {a: 1}"},
      {"an array of a lone minus", "[-]"},
      {"opening bracket without any closer", "[1, 2"},
  };
  for (const auto& [why, input] : cases) EXPECT_FALSE(tokenizeJSON(input).has_value()) << why;
}

TEST(JSONTokenizer, ValidJSONWithoutKeysQualifiesAndMismatchedBracketsStillSpan) {
  // Valid JSON qualifies even without a single key.
  ASSERT_TRUE(tokenizeJSON("[\"a\",\"b\"]").has_value());
  // Opening and closing characters need not match: the span runs from "{" to "]".
  const auto tokens = tokenizeJSON("{\"a\": [1}]");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(tokens->back().text, "}]");
  // Pretty JSON that was cut for display is no longer valid, yet its keys still qualify it.
  const std::string cut = "{\n  \"name\": \"value\",\n  \"list\": [\n    1,\n    2\n  ]\n\n……内容过长";
  const auto cutTokens = tokenizeJSON(cut);
  ASSERT_TRUE(cutTokens.has_value());
  EXPECT_EQ(test::joinedTokenText(*cutTokens), cut);
  EXPECT_EQ(cutTokens->back().text, "\n\n……内容过长");
}

TEST(JSONTokenizer, ArbitraryBytesNeverBreakTheRoundTrip) {
  // Invalid UTF-8 inside strings and around the span must not lose or add a byte.
  const std::string inputs[] = {std::string("{\"\xff\":\"\xc3\"}"), std::string("x\xe2\x82{\"a\":\"\\"),
                                std::string("[\"\\\xf0\x9f\x98\x80\"]")};
  for (const auto& input : inputs) {
    const auto tokens = tokenizeJSON(input);
    if (tokens) expectWellFormed(input, *tokens);
  }
}

}  // namespace
}  // namespace nimbra
