#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "localization/Localization.h"
#include "ui/kit/NimbraByteCount.h"

namespace nimbra {
namespace {

class ByteCountTest : public ::testing::Test {
 protected:
  void TearDown() override { setInterfaceLanguage("zh-Hans"); }
};

TEST_F(ByteCountTest, EnglishFileSizes) {
  setInterfaceLanguage("en");
  const std::pair<std::int64_t, const char*> rows[] = {
      {0, "0 KB"},           {-5, "0 KB"},
      {std::numeric_limits<std::int64_t>::min(), "0 KB"},
      {1, "1 byte"},         {2, "2 bytes"},           {999, "999 bytes"},
      {1000, "1 KB"},        {1499, "1 KB"},           {1500, "2 KB"},
      {999'499, "999 KB"},   {999'500, "1 MB"},        {1'000'000, "1 MB"},
      {1'500'000, "1.5 MB"}, {1'234'567, "1.2 MB"},    {999'960'000, "1 GB"},
      {1'234'567'890, "1.23 GB"}, {1'200'000'000, "1.2 GB"}, {5'000'000'000'000, "5 TB"},
      {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(formatByteCount(bytes).toStdString(), text) << bytes;
}

TEST_F(ByteCountTest, UnsignedCountsClampToTheLargestSignedValue) {
  setInterfaceLanguage("en");
  EXPECT_EQ(formatUnsignedByteCount(0).toStdString(), "0 KB");
  EXPECT_EQ(formatUnsignedByteCount(1'500'000).toStdString(), "1.5 MB");
  EXPECT_EQ(formatUnsignedByteCount(std::numeric_limits<std::uint64_t>::max()),
            formatByteCount(std::numeric_limits<std::int64_t>::max()));
}

TEST_F(ByteCountTest, ByteWordsFollowTheLanguageButZeroNeverDoes) {
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"zh-Hans", "12 字节", "1.5 MB"},
      {"ja", "12 バイト", "1.5 MB"},
      {"ko", "12바이트", "1.5 MB"},
      {"en", "12 bytes", "1.5 MB"},
  };
  for (const auto& [code, bytes, megabytes] : rows) {
    setInterfaceLanguage(code);
    EXPECT_EQ(formatByteCount(12).toStdString(), bytes) << code;
    EXPECT_EQ(formatByteCount(1'500'000).toStdString(), megabytes) << code;
    EXPECT_EQ(formatByteCount(0).toStdString(), "0 KB") << code;
  }
}

}  // namespace
}  // namespace nimbra
