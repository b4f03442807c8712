#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/HostName.h"
#include "platform/Utf8.h"

namespace nimbra {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string_view>;

TEST(Utf8, ValidityFollowsTheStandardForm) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii\0with nul"s, true},
      {"中文 😀 é", true},
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},      // overlong, four bytes
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\xE4\xB8", false},              // cut short
      {"\x80", false},                  // a lone continuation byte
      {"a\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.text;
}

TEST(Utf8, MalformedBytesReadAsReplacementsAndNeverAsSpacesOrLineEnds) {
  // The bytes 0x85 and 0xA0 alone are not NEL and NBSP: they are broken UTF-8.
  const std::string text = "a\x85" "b\xA0" "c\xE2\x80\xA8" "d";
  std::vector<char32_t> scalars;
  for (std::size_t i = 0; i < text.size();) scalars.push_back(nextScalar(text, i));
  EXPECT_EQ(scalars, (std::vector<char32_t>{U'a', 0xFFFD, U'b', 0xFFFD, U'c', 0x2028, U'd'}));
  EXPECT_EQ(splitAtNewlines(text), (Lines{"a\x85" "b\xA0" "c", "d"}));
  EXPECT_EQ(trimmedOfWhitespaceAndNewlines("\xA0x\x85"), "\xA0x\x85");
  std::string encoded;
  for (const char32_t scalar : {U'a', char32_t{0xE9}, char32_t{0x4E2D}, char32_t{0x1F600}}) appendUTF8(encoded, scalar);
  EXPECT_EQ(encoded, "aé中😀");
}

TEST(Utf8, LinesEndAtEveryLineEndAndCrLfCountsOnce) {
  EXPECT_EQ(splitAtNewlines(""), Lines{""});
  EXPECT_EQ(splitAtNewlines("a\r\nb\rc\nd\ve\ff\xC2\x85g\xE2\x80\xA9h"),
            (Lines{"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_EQ(splitAtNewlines("a\n\nb\n"), (Lines{"a", "", "b", ""}));
  EXPECT_EQ(trimmedOfWhitespaceAndNewlines("\xE3\x80\x80 \tx y\xC2\xA0\r\n"), "x y");
  EXPECT_EQ(trimmedOfBlanks("\t x \n"), "x \n");
}

TEST(HostName, LabelsOfLettersDigitsAndHyphensWithinTheLimits) {
  const std::string label63(63, 'a');
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"example.com", true},
      {"Example.COM", true},
      {"xn--bcher-kva.example", true},
      {"127.0.0.1", true},
      {label63 + ".test", true},
      {std::string(64, 'a') + ".test", false},
      {name253, true},
      {name253 + "b", false},
      {"", false},
      {"-a.test", false},
      {"a-.test", false},
      {"a..test", false},
      {"example.com.", false},
      {"under_score.test", false},
      {"bücher.test", false},
      {"a b.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHostName(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace nimbra
