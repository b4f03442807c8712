#include <gtest/gtest.h>

#include "platform/Base64.h"

namespace nimbra {
namespace {

struct EncodingCase {
  std::string bytes;
  std::string text;
};

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  const EncodingCase cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text) << c.text;
    const auto decoded = base64Decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << c.text;
  }
}

TEST(Base64, RefusesEverythingThatIsNotCanonical) {
  const char* invalid[] = {
      "Zg",         // missing padding
      "Zg=",        // short padding
      "Zg==Zg==",   // padding in the middle
      "Z===",       // too much padding
      "Zm9v\n",     // line break
      "Zm 9v",      // blank
      "Zm9-",       // URL-safe alphabet
      "Zh==",       // unused bits set
      "Zm9=",       // unused bits set with one pad
      "====",
      "Zm9vY",
  };
  for (const char* text : invalid) EXPECT_FALSE(base64Decode(text).has_value()) << text;
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
  std::string bytes;
  for (int length = 0; length < 300; ++length) {
    const auto decoded = base64Decode(base64Encode(bytes));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    bytes.push_back(static_cast<char>(length * 7));
  }
}

TEST(Base64, FailedAppendLeavesTheOutputAsItWas) {
  std::vector<std::uint8_t> out = {1, 2, 3};
  EXPECT_FALSE(base64DecodeAppend("Zm9vYmF!", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(base64DecodeAppend("Zm8=", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 'f', 'o'}));
}

}  // namespace
}  // namespace nimbra
