#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "records/http/HTTPText.h"
#include "records/http/RawPayloadRenderers.h"

namespace nimbra {
namespace {

using namespace std::string_literals;

std::string raw(PayloadPresentation presentation, const std::string& bytes) {
  return renderRawPayload(presentation, asBytes(bytes));
}

TEST(RawPayloadRenderers, EmptyPayloads) {
  EXPECT_EQ(raw(PayloadPresentation::parsed, ""), "暂无正文数据");
  EXPECT_EQ(raw(PayloadPresentation::text, ""), "暂无正文数据");
  EXPECT_EQ(raw(PayloadPresentation::hex, ""), "暂无数据");
  EXPECT_EQ(raw(PayloadPresentation::base64, ""), "暂无数据");
}

TEST(RawPayloadRenderers, TextIsShownAsItIsAndCut) {
  EXPECT_EQ(raw(PayloadPresentation::text, "a\0b"s), "a\0b"s);
  EXPECT_EQ(raw(PayloadPresentation::text, "ok\xFF"), "二进制数据（3 bytes），请切换到 Hex 或 Base64 查看。");
  const std::string longText(20001, 'x');
  EXPECT_EQ(raw(PayloadPresentation::parsed, longText),
            std::string(20000, 'x') + "\n\n……原始文本过长，页面仅显示前 20000 个字符。");
  EXPECT_EQ(raw(PayloadPresentation::text, std::string(20000, 'x')), std::string(20000, 'x'));
}

TEST(RawPayloadRenderers, HexLinesOfSixteenBytesCutAt8192) {
  EXPECT_EQ(raw(PayloadPresentation::hex, "\x00\x01\xAB"s), "00 01 AB ");
  const std::string seventeen(17, 'A');
  EXPECT_EQ(raw(PayloadPresentation::hex, seventeen),
            "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 \n41 ");
  const auto exact = raw(PayloadPresentation::hex, std::string(8192, 'a'));
  EXPECT_EQ(std::count(exact.begin(), exact.end(), '\n'), 511);
  EXPECT_EQ(exact.find("……"), std::string::npos);
  const auto over = raw(PayloadPresentation::hex, std::string(8193, 'a'));
  EXPECT_EQ(over, exact + "\n\n……原始数据过长，Hex 仅显示前 8192 bytes。");
}

TEST(RawPayloadRenderers, Base64LinesOfSeventySixCutAt16384) {
  EXPECT_EQ(raw(PayloadPresentation::base64, std::string(60, 'x')),
            [] {
              std::string line;
              for (int i = 0; i < 19; ++i) line += "eHh4";
              return line;
            }() + "\neHh4");
  const auto exact = raw(PayloadPresentation::base64, std::string(16384, 'x'));
  EXPECT_EQ(exact.find("……"), std::string::npos);
  EXPECT_EQ(exact.find('\r'), std::string::npos);
  EXPECT_EQ(raw(PayloadPresentation::base64, std::string(16385, 'x')),
            exact + "\n\n……原始数据过长，Base64 仅显示前 16384 bytes。");
}

}  // namespace
}  // namespace nimbra
