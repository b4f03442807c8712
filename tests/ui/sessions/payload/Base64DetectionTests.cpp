#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Base64.h"
#include "ui/sessions/payload/core/Base64Detection.h"

namespace nimbra {
namespace {

// `count` Base64 characters that decode strictly (every group of four is "QUJD" = "ABC"), with
// a digit so the run is not letters alone.
std::string base64Run(std::size_t count) {
  std::string run;
  while (run.size() < count) run += "QUJD";
  run.resize(count);
  run[0] = '1';
  return run;
}

TEST(Base64Detection, DecidesWhichParagraphsAreCandidates) {
  const std::string letters48(48, 'Q');  // valid Base64, but letters only
  struct Case {
    const char* why;
    std::string paragraph;
    bool candidate;
  };
  const std::vector<Case> cases = {
      {"47 characters are too few", base64Run(44) + "QUJ", false},
      {"48 characters with a digit", base64Run(48), true},
      {"letters alone are refused however long", letters48 + letters48, false},
      {"a sign also counts: \"+\" or \"/\"", std::string(44, 'Q') + "QU+/", true},
      {"a colon is not Base64", base64Run(44) + "QU:D", false},
      {"remainder 1 (49 characters) is refused without decoding", base64Run(49), false},
      {"blank lines and spaces inside the paragraph are removed", base64Run(24) + "\n  " + base64Run(24), true},
      {"non-ASCII letters pass the letter test but do not decode", base64Run(44) + "QUJé", false},
      {"an \"=\" in the middle does not decode", base64Run(24) + "QU==" + base64Run(20), false},
  };
  for (const auto& c : cases) EXPECT_EQ(base64Candidate(c.paragraph).has_value(), c.candidate) << c.why;
}

TEST(Base64Detection, NormalizesTheURLSafeAlphabetAndMissingPadding) {
  // 50 characters get "==", 51 get "=" before strict decoding.
  const auto fifty = base64Candidate(base64Run(48) + "QQ");
  ASSERT_TRUE(fifty.has_value());
  EXPECT_TRUE(fifty->normalizedText.ends_with("QQ=="));
  EXPECT_EQ(fifty->decoded.size(), 37u);
  const auto fiftyOne = base64Candidate(base64Run(48) + "QUI");
  ASSERT_TRUE(fiftyOne.has_value());
  EXPECT_TRUE(fiftyOne->normalizedText.ends_with("QUI="));

  // "-" and "_" stand for "+" and "/".
  const std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0xbf, 0xfe, 0xfa, 0x01};
  std::string standard = base64Encode(std::span<const std::uint8_t>(bytes));  // "+/+//voB"
  std::string urlSafe = standard;
  for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string paragraph;
  for (int i = 0; i < 6; ++i) paragraph += urlSafe;
  const auto candidate = base64Candidate(paragraph);
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(candidate->normalizedText.substr(0, standard.size()), standard);
}

TEST(Base64Detection, FindsTheBlockWithTheTextAroundIt) {
  const std::string letters = base64Run(96) + "QQ";
  const std::string block = letters + "==";  // its own padding is never shown
  const auto preview = detectBase64Preview("Header line  \n\n" + block + "\n\n  footer\n");
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->leadingText, "Header line");
  EXPECT_EQ(preview->trailingText, "footer");
  EXPECT_EQ(preview->encodedText, letters.substr(0, 64) + "\n" + letters.substr(64));
  EXPECT_EQ(preview->decodedByteCount, 73) << "the hidden padding still counts in the decoded size";
}

TEST(Base64Detection, RewrapsLongLinesAndPicksTheLongestParagraph) {
  // Lines of 76 without blank lines between them are one paragraph, shown in lines of 64.
  const std::string run = base64Run(152);
  const auto rewrapped = detectBase64Preview(run.substr(0, 76) + "\n" + run.substr(76));
  ASSERT_TRUE(rewrapped.has_value());
  EXPECT_EQ(rewrapped->encodedText, run.substr(0, 64) + "\n" + run.substr(64, 64) + "\n" + run.substr(128));

  // The longer of two candidates wins; on equal length the first one.
  const std::string shorter = base64Run(48), longer = "2" + base64Run(52).substr(1);
  const auto longest = detectBase64Preview(shorter + "\n\n" + longer);
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->encodedText, longer);
  EXPECT_EQ(longest->leadingText, shorter);
  const std::string first = base64Run(48), second = "9" + base64Run(48).substr(1);
  const auto tie = detectBase64Preview(first + "\n\n" + second);
  ASSERT_TRUE(tie.has_value());
  EXPECT_EQ(tie->encodedText, first);
  EXPECT_EQ(tie->trailingText, second);
}

TEST(Base64Detection, ParagraphsSplitOnlyAtTwoLineFeeds) {
  const std::string a = base64Run(48), b = base64Run(52);
  // CR LF blank lines do not separate: the whole text must be Base64 apart from white space.
  const auto crlf = detectBase64Preview(a + "\r\n\r\n" + b);
  ASSERT_TRUE(crlf.has_value());
  EXPECT_EQ(crlf->decodedByteCount, 75);
  EXPECT_FALSE(detectBase64Preview("note: " + a + "\r\n\r\n" + b).has_value());
}

TEST(Base64Detection, PlacesTheBlockAtTheFirstOccurrenceOfItsParagraph) {
  // The chosen paragraph also ends the first paragraph, so the block is cut there.
  const std::string block = base64Run(56);
  const auto preview = detectBase64Preview("intro " + block + "\n\n" + block);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->leadingText, "intro");
  EXPECT_EQ(preview->trailingText, block);
}

TEST(Base64Detection, AnswersNothingWithoutACandidate) {
  for (const std::string text : {"", "\n\n", "short QUJD", "plain text\n\nwith paragraphs"})
    EXPECT_FALSE(detectBase64Preview(text).has_value()) << text;
}

TEST(Base64Detection, WrapLinesCutsByCharacters) {
  EXPECT_EQ(wrapLines("", 64), "");
  EXPECT_EQ(wrapLines("abcdef", 3), "abc\ndef");
  EXPECT_EQ(wrapLines("abcdefg", 3), "abc\ndef\ng");
  EXPECT_EQ(wrapLines("äöüß", 2), "äö\nüß");
}

}  // namespace
}  // namespace nimbra
