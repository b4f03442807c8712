#include <gtest/gtest.h>

#include <string>

#include "localization/Localization.h"
#include "engine/CaptureRuleParser.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

const std::string kFormat = "格式应为：协议 匹配类型 值 动作";
const std::string kProtocol = "本地代理协议仅支持 any/tcp";
const std::string kMatch = "匹配类型仅支持 all/domain/suffix/cidr";
const std::string kAction = "动作仅支持 full/metadata/none";
const std::string kAll = "all 的匹配值必须为 *";
const std::string kWildcard = "精确域名不能包含通配符；请改用后缀匹配";
const std::string kLength = "域名不能为空且不能超过 253 个字符";
const std::string kDomain = "域名格式错误";
const std::string kCidr = "CIDR 格式错误";
const std::string kAddress = "IP 地址格式错误";
const std::string kPrefix = "CIDR 前缀范围错误";

std::string labels(int count, std::size_t size) {
  std::string value;
  for (int i = 0; i < count; ++i) {
    if (i) value += '.';
    value += std::string(size, 'a');
  }
  return value;
}

TEST(CaptureRuleParser, TextsWithoutRulesGiveAnEmptyList) {
  for (const char* text : {"", "\n\n", "# only a comment\n", "   \t# indented comment\r\n\r\n", "\xC2\xA0\n"}) {
    const auto result = parseCaptureRules(text);
    EXPECT_TRUE(result.ok()) << text;
    EXPECT_TRUE(result.rules.empty()) << text;
  }
}

TEST(CaptureRuleParser, FieldsAreSplitOnRunsOfBlanksLowercasedAndKeptAsWritten) {
  const auto result = parseCaptureRules(
      "TCP\tSUFFIX   Example.ORG. Metadata\n"
      "  any suffix *.example.com full  \n"
      "any cidr ::1/128 none\n"
      "Any All * FULL");
  ASSERT_TRUE(result.ok()) << result.error->message;
  ASSERT_EQ(result.rules.size(), 4u);
  EXPECT_EQ(result.rules[0], (LocalProxyRule{"tcp", "suffix", "example.org.", "metadata"}));
  EXPECT_EQ(result.rules[1], (LocalProxyRule{"any", "suffix", "*.example.com", "full"}));
  EXPECT_EQ(result.rules[2], (LocalProxyRule{"any", "cidr", "::1/128", "none"}));
  EXPECT_EQ(result.rules[3], (LocalProxyRule{"any", "all", "*", "full"}));
}

TEST(CaptureRuleParser, EachBadLineFailsWithItsReason) {
  const struct {
    std::string line;
    std::string reason;  // empty: accepted
  } cases[] = {
      {"any all *", kFormat},
      {"any all * full # comment", kFormat},
      {"udp all * full", kProtocol},
      {"any regex x full", kMatch},
      {"any all * drop", kAction},
      {"any all example.com full", kAll},
      {"any domain *.example.com full", kWildcard},
      {"any domain *.example.com. full", kWildcard},
      {"any suffix *. full", kLength},
      {"any domain . full", kLength},
      {"any domain .example.com full", kDomain},
      {"any domain bad-.example.com full", kDomain},
      {"any domain -bad.example.com full", kDomain},
      {"any domain under_score.com full", kDomain},
      {"any domain bücher.de full", kDomain},
      {"any suffix a.*.com full", kDomain},
      {"any domain a..com full", kDomain},
      {"any domain " + std::string(64, 'a') + ".com full", kDomain},
      {"any domain " + std::string(63, 'a') + ".com full", ""},
      {"any domain " + labels(4, 62) + " full", ""},                  // 251 bytes
      {"any domain " + labels(4, 62) + ".a full", ""},                // 253 bytes
      {"any domain " + labels(4, 62) + ".ab full", kLength},          // 254 bytes
      {"any suffix .example.com full", ""},
      {"any suffix example.com. full", ""},
      {"any cidr 10.0.0.0/8 full", ""},
      {"any cidr 10.0.0.1 full", ""},
      {"any cidr ::1/128 full", ""},
      {"any cidr 2001:db8::/32 full", ""},
      {"any cidr 10.0.0.0/+8 full", ""},
      {"any cidr 10.0.0.0/33 full", kPrefix},
      {"any cidr 10.0.0.0/ full", kPrefix},
      {"any cidr 10.0.0.0/-1 full", kPrefix},
      {"any cidr 10.0.0.0/x full", kPrefix},
      {"any cidr 10.0.0.0/8x full", kPrefix},
      {"any cidr ::1/129 full", kPrefix},
      {"any cidr 10.0.0.0/99999999999999999999999 full", kPrefix},
      {"any cidr 10.0.0.0/8/8 full", kCidr},
      {"any cidr 300.1.1.1/8 full", kAddress},
      {"any cidr example.com full", kAddress},
      {"any cidr /8 full", kAddress},
  };
  for (const auto& c : cases) {
    const auto result = parseCaptureRules(c.line);
    if (c.reason.empty()) {
      EXPECT_TRUE(result.ok()) << c.line << " → " << result.error->message;
      EXPECT_EQ(result.rules.size(), 1u) << c.line;
    } else {
      ASSERT_FALSE(result.ok()) << c.line;
      EXPECT_EQ(result.error->line, 1) << c.line;
      EXPECT_EQ(result.error->messageKey, c.reason) << c.line;
      EXPECT_EQ(result.error->message, c.reason) << c.line;
      EXPECT_TRUE(result.rules.empty());
    }
  }
}

// Each reason names the field it is about, so an editor marks that field without parsing again.
TEST(CaptureRuleParser, ReasonsAreTestedInTheirOrderAndNameTheirField) {
  using Field = CaptureRuleField;
  const struct {
    const char* line;
    const std::string& reason;
    Field field;
  } cases[] = {
      {"udp regex x drop extra", kFormat, Field::wholeLine},
      {"udp regex x drop", kProtocol, Field::protocol},
      {"any regex x drop", kMatch, Field::matchType},
      {"any all x drop", kAction, Field::action},
      {"any all x full", kAll, Field::value},
      {"any domain *.x full", kWildcard, Field::value},
      {"any cidr 10.0.0.0/33 full", kPrefix, Field::value},
  };
  for (const auto& c : cases) {
    const auto result = parseCaptureRules(c.line);
    ASSERT_FALSE(result.ok()) << c.line;
    EXPECT_EQ(result.error->messageKey, c.reason) << c.line;
    EXPECT_EQ(result.error->field, c.field) << c.line;
  }
}

TEST(CaptureRuleParser, LineNumbersMatchTheEditorWhateverTheLineEnds) {
  for (const char* text : {"any all * full\n\nbad\n", "any all * full\r\n\r\nbad\r\n", "any all * full\r\rbad",
                           "any all * full\n\r\nbad", "any all * full\xE2\x80\xA8\xC2\x85" "bad"}) {
    const auto result = parseCaptureRules(text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->line, 3) << text;
    EXPECT_EQ(result.error->messageKey, kFormat);
  }
}

TEST(CaptureRuleParser, TheFirstFailureEndsTheParseWithoutAPartialList) {
  const auto result = parseCaptureRules("any all * full\nany domain example.com metadata\nany cidr 1.2.3.4/40 none\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->line, 3);
  EXPECT_TRUE(result.rules.empty());
}

TEST(CaptureRuleParser, TheErrorTextNamesTheLineAndTheReasonInTheInterfaceLanguage) {
  const CaptureRuleError error{12, kDomain, kDomain};
  EXPECT_EQ(error.localizedDescription(), "抓包规则第 12 行无效：域名格式错误");

  setInterfaceLanguage("en");
  const auto result = parseCaptureRules("\n\nudp all * full");
  setInterfaceLanguage("zh-Hans");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->messageKey, kProtocol);
  EXPECT_EQ(result.error->message, localizedString(kProtocol, "en"));
  EXPECT_NE(result.error->message, kProtocol);
}

TEST(CaptureRuleParser, HostnameScalarsAreLowercaseLettersDigitsAndHyphens) {
  EXPECT_FALSE(containsNonHostnameScalar("abc-123"));
  EXPECT_FALSE(containsNonHostnameScalar(""));
  for (const char* text : {"A", "a_b", "a.b", "*", "ü", " "}) EXPECT_TRUE(containsNonHostnameScalar(text)) << text;
}

}  // namespace
}  // namespace nimbra
