#include <gtest/gtest.h>

#include "platform/Text.h"

namespace nimbra {
namespace {

using Lines = std::vector<std::string_view>;

TEST(Text, SplitsLinesTheWayEditorsNumberThem) {
  EXPECT_EQ(splitLines(""), Lines{});
  EXPECT_EQ(splitLines("a"), Lines{"a"});
  EXPECT_EQ(splitLines("a\n"), Lines{"a"});
  EXPECT_EQ(splitLines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(splitLines("a\rb\nc"), (Lines{"a", "b", "c"}));
  EXPECT_EQ(splitLines("a\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(splitLines("\r\n\r\n"), (Lines{"", ""}));
}

TEST(Text, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(asciiLowercased("Content-TYPE: Ünïcode"), "content-type: Ünïcode");
  EXPECT_EQ(asciiUppercased("connect ünï"), "CONNECT üNï");
  EXPECT_TRUE(asciiCaseInsensitiveEqual("HOST", "host"));
  EXPECT_FALSE(asciiCaseInsensitiveEqual("host", "hosts"));
  EXPECT_TRUE(asciiCaseInsensitiveStartsWith("Proxy-Connection: x", "proxy-connection:"));
  EXPECT_FALSE(asciiCaseInsensitiveStartsWith("Proxy", "proxy-connection:"));
  EXPECT_TRUE(asciiCaseInsensitiveContains("Example.COM", "ple.c"));
  EXPECT_TRUE(asciiCaseInsensitiveContains("x", ""));
}

TEST(Text, TrimsBlanksAndLineBreaksOnly) {
  EXPECT_EQ(trimmed("  \t a b \r\n"), "a b");
  EXPECT_EQ(trimmed("\n\n"), "");
  EXPECT_EQ(trimmed("\xe3\x80\x80x"), "\xe3\x80\x80x");  // an ideographic space is content
}

TEST(Text, SplitsFieldsOnRunsOfBlanks) {
  EXPECT_EQ(splitOnBlanks("  tcp\tdomain   a.test full "), (Lines{"tcp", "domain", "a.test", "full"}));
  EXPECT_EQ(splitOnBlanks(""), Lines{});
}

}  // namespace
}  // namespace nimbra
