#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/ui/sessions/payload/TokenText.h"
#include "ui/sessions/payload/core/MarkupTokenizer.h"

namespace nimbra {
namespace {

using K = NimbraMarkupTokenKind;

struct Case {
  const char* why;
  std::string input;
  std::vector<NimbraMarkupToken> tokens;
};

TEST(MarkupTokenizer, CutsMarkupAndScriptIntoRuns) {
  const std::vector<Case> cases = {
      {"a constant declaration gives six runs", "const x = 1;",
       {{"const", K::keyword}, {" x ", K::plain}, {"=", K::punctuation}, {" ", K::plain}, {"1", K::number},
        {";", K::punctuation}}},
      {"keywords are exact: Const and TRUE are plain words", "CONST Const TRUE true",
       {{"CONST Const TRUE ", K::plain}, {"true", K::keyword}}},
      {"a doctype is one tag; text between tags is plain", "<!DOCTYPE html><p>hi</p>",
       {{"<!DOCTYPE html><p>", K::tag}, {"hi", K::plain}, {"</p>", K::tag}}},
      {"a quoted \">\" does not close a tag", "<html><a title=\"a>b\" href='x>y'>go</a>",
       {{"<html><a title=\"a>b\" href='x>y'>", K::tag}, {"go", K::plain}, {"</a>", K::tag}}},
      {"a line comment stops before a line feed", "let a // note\nb",
       {{"let", K::keyword}, {" a ", K::plain}, {"// note", K::comment}, {"\nb", K::plain}}},
      {"and before the carriage return of CR LF", "let a // note\r\nb",
       {{"let", K::keyword}, {" a ", K::plain}, {"// note", K::comment}, {"\r\nb", K::plain}}},
      {"block and markup comments; \"/*/\" and \"<!-->\" are complete", "var /*/ x /* y */<!-->z",
       {{"var", K::keyword}, {" ", K::plain}, {"/*/", K::comment}, {" x ", K::plain}, {"/* y */<!-->", K::comment},
        {"z", K::plain}}},
      {"strings of three quote kinds, escapes inside, spanning lines", "let s = `a\n\\`b` + 'c\\'d' + \"e\"",
       {{"let", K::keyword}, {" s ", K::plain}, {"=", K::punctuation}, {" ", K::plain},
        {"`a\n\\`b`", K::string}, {" ", K::plain}, {"+", K::punctuation}, {" ", K::plain},
        {"'c\\'d'", K::string}, {" ", K::plain}, {"+", K::punctuation}, {" ", K::plain}, {"\"e\"", K::string}}},
      {"numbers have no exponent: 1e5 is a number and a word", "var n = 1e5",
       {{"var", K::keyword}, {" n ", K::plain}, {"=", K::punctuation}, {" ", K::plain}, {"1", K::number},
        {"e5", K::plain}}},
      {"\"<\" before a letter starts a tag even in script", "var a = b <c; d > e",
       {{"var", K::keyword}, {" a ", K::plain}, {"=", K::punctuation}, {" b ", K::plain}, {"<c; d >", K::tag},
        {" e", K::plain}}},
      {"\"<\" before a blank is punctuation; words take _ and $", "let $a_1 < 2",
       {{"let", K::keyword}, {" $a_1 ", K::plain}, {"<", K::punctuation}, {" ", K::plain}, {"2", K::number}}},
      {"unclosed comment runs to the end", "<svg><!-- open",
       {{"<svg>", K::tag}, {"<!-- open", K::comment}}},
      {"unclosed tag, string and block comment run to the end", "let x = \"open",
       {{"let", K::keyword}, {" x ", K::plain}, {"=", K::punctuation}, {" ", K::plain}, {"\"open", K::string}}},
      {"other characters are plain", "var a = #@",
       {{"var", K::keyword}, {" a ", K::plain}, {"=", K::punctuation}, {" #@", K::plain}}},
  };
  for (const auto& c : cases) {
    const auto tokens = tokenizeMarkup(c.input);
    ASSERT_TRUE(tokens.has_value()) << c.why;
    EXPECT_EQ(*tokens, c.tokens) << c.why;
    EXPECT_EQ(test::joinedTokenText(*tokens), c.input) << c.why;
  }
}

TEST(MarkupTokenizer, DetectsMarkupAndScriptIgnoringCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"<div>only a div</div>", false},
      {"just some text", false},
      {"<!doctype html>", true},
      {"<!DOCTYPE HTML>", true},
      {"<HTML>", true},
      {"<script src=x>", true},
      {"<body>", true},
      {"<svg/>", true},
      {"x = function(a) {}", true},
      {"x = function () {}", true},
      {"CONST x", true},
      {"let x", true},
      {"var x", true},
      {"constant", false},
      {"letter", false},
  };
  for (const auto& [input, detected] : cases) EXPECT_EQ(tokenizeMarkup(input).has_value(), detected) << input;
}

TEST(MarkupTokenizer, TagStartNeedsALetterOrMarkAfterTheAngle) {
  EXPECT_TRUE(isMarkupTagStart("<a", 0));
  EXPECT_TRUE(isMarkupTagStart("</", 0));
  EXPECT_TRUE(isMarkupTagStart("<!", 0));
  EXPECT_TRUE(isMarkupTagStart("<?", 0));
  EXPECT_TRUE(isMarkupTagStart("<é", 0));
  EXPECT_FALSE(isMarkupTagStart("<", 0));
  EXPECT_FALSE(isMarkupTagStart("< a", 0));
  EXPECT_FALSE(isMarkupTagStart("<1", 0));
}

TEST(MarkupTokenizer, KeywordSetIsBuiltOnceAndSharedAcrossThreads) {
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &scriptKeywords(); });
  for (auto& thread : threads) thread.join();
  for (const void* set : seen) EXPECT_EQ(set, seen.front());
  EXPECT_EQ(scriptKeywords().size(), 41u);
}

}  // namespace
}  // namespace nimbra
