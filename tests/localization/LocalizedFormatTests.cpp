#include <gtest/gtest.h>

#include "localization/LocalizedFormat.h"

namespace nimbra {
namespace {

struct FormatCase {
  const char* format;
  std::initializer_list<std::string> args;
  const char* expected;
};

TEST(LocalizedFormat, FillsPlaceholdersWithoutEverInterpretingTheTextAsPrintf) {
  const FormatCase cases[] = {
      {"端口 %@ 已被占用", {"8899"}, "端口 8899 已被占用"},
      {"%@ → %@", {"a", "b"}, "a → b"},
      {"%2$@ / %1$@", {"first", "second"}, "second / first"},
      {"%1$@ %1$@", {"x"}, "x x"},
      {"%lld 个会话", {"1000"}, "1000 个会话"},
      {"%02d:%02d", {"5", "7"}, "05:07"},
      {"%3d|", {"7"}, "  7|"},
      {"缺少 %@ 和 %@", {"一"}, "缺少 一 和 "},
      {"%3$@", {"a"}, ""},
      {"100%%", {}, "100%"},
      {"50% 完成", {}, "50% 完成"},
      {"%n %x %s", {"s"}, "%n %x s"},
      {"尾部 %", {}, "尾部 %"},
      {"%@", {"%@ %n"}, "%@ %n"},
      {"%l@", {"a"}, "%l@"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatPlaceholders(c.format, c.args), c.expected) << c.format;
}

TEST(LocalizedFormat, ConvertsIntegersToPlainDigits) {
  EXPECT_EQ(toPlaceholderText(std::int64_t{-42}), "-42");
  EXPECT_EQ(toPlaceholderText(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(formatPlaceholders("%05d", {toPlaceholderText(-42)}), "-0042");
}

}  // namespace
}  // namespace nimbra
