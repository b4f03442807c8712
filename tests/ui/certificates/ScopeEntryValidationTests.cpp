#include <gtest/gtest.h>

#include <QStringList>

#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "ui/certificates/ScopeEntryValidation.h"

namespace nimbra {
namespace {

using State = ScopeEntryValidationState;

struct Case {
  const char* input;
  State state;
  const char* value;  // nullptr: none
  QString message;
};

class ScopeEntryValidationTest : public ::testing::Test {
 protected:
  void SetUp() override { setInterfaceLanguage("zh-Hans"); }
  void TearDown() override { setInterfaceLanguage("zh-Hans"); }

  static void expectCases(const ScopeEntryValidator& validator, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      const auto result = validator.validateScopeEntry(QString::fromUtf8(c.input));
      EXPECT_EQ(result.state, c.state) << c.input;
      EXPECT_EQ(result.value, c.value ? std::optional<QString>(QString::fromUtf8(c.value)) : std::nullopt) << c.input;
      EXPECT_EQ(result.message, c.message) << c.input;
    }
  }
};

// Every kind of accepted entry, and the normalized text stored for it.
TEST_F(ScopeEntryValidationTest, AcceptedEntriesAreStoredInTheFormTheEngineMatches) {
  const ScopeEntryValidator validator(ScopeMode::allowlist, {});
  const QString domain = qt::localized("域名格式正确，可以添加");
  const QString wildcard = qt::localized("通配域名格式正确，将匹配主域名及其子域名");
  auto single = [](const char* family) { return qt::localizedFormat("%@ 地址格式正确，将按单个 IP 进行匹配", family); };
  auto range = [](const char* family) { return qt::localizedFormat("%@ 网段格式正确，可以添加", family); };
  auto recognized = [](const char* source, const char* value) {
    return qt::localizedFormat("已从%@识别为 %@", qt::localized(source), value);
  };
  expectCases(validator, {
      {"   ", State::prompt, nullptr, qt::localized("请输入域名、IP 或 CIDR 网段，例如 api.example.com 或 192.168.1.1")},
      {"  Example.COM. \n", State::valid, "example.com", domain},
      {"*.Example.com", State::valid, "*.example.com", wildcard},
      {"123.example", State::valid, "123.example", domain},
      {"xn--fiqs8s.example", State::valid, "xn--fiqs8s.example", domain},
      {"1.2.3.4", State::valid, "1.2.3.4/32", single("IPv4")},
      {"::1", State::valid, "::1/128", single("IPv6")},
      {"[::1]", State::valid, "::1/128", single("IPv6")},
      {"2001:DB8:0:0:0:0:0:1", State::valid, "2001:db8::1/128", single("IPv6")},
      {"2001:DB8::1", State::valid, "2001:db8::1/128", single("IPv6")},
      {"10.0.0.1/8", State::valid, "10.0.0.1/8", range("IPv4")},
      {"10.0.0.0/08", State::valid, "10.0.0.0/8", range("IPv4")},
      {"10.0.0.0/0", State::valid, "10.0.0.0/0", range("IPv4")},
      {"1.2.3.4/32", State::valid, "1.2.3.4/32", range("IPv4")},
      {"2001:DB8::/32", State::valid, "2001:db8::/32", range("IPv6")},
      {"https://Api.Example.com/v1/items?q=1", State::valid, "api.example.com", recognized("网址", "api.example.com")},
      {"https://[2001:db8::1]:8443/", State::valid, "2001:db8::1/128", recognized("网址", "2001:db8::1/128")},
      {"example.com/path", State::valid, "example.com", recognized("地址", "example.com")},
      {"example.com:8080", State::valid, "example.com", recognized("主机地址", "example.com")},
      {"1.2.3.4:443", State::valid, "1.2.3.4/32", recognized("主机地址", "1.2.3.4/32")},
      {"https://user@example.com:8443/", State::valid, "example.com", recognized("网址", "example.com")},
      // The host as typed, which the URL parser would have decoded.
      {"https://xn--bcher-kva.de/", State::valid, "xn--bcher-kva.de", recognized("网址", "xn--bcher-kva.de")},
  });
}

// The host of a URL, a path or a host with a port is judged as it was typed. A URL parser reads
// "010.0.0.1" as octal (8.0.0.1), "2130706433" as 127.0.0.1 and "10.1" as 10.0.0.1; storing
// what it read would decrypt (or not bypass) another host than the one the user named.
TEST_F(ScopeEntryValidationTest, AHostIsJudgedAsTypedNeverAsAParserReadsIt) {
  const ScopeEntryValidator validator(ScopeMode::bypass, {});
  const auto leadingZero = [](int part) { return qt::localizedFormat("IPv4 地址第 %@ 段不能包含前导零", part); };
  expectCases(validator, {
      {"010.0.0.1:80", State::invalid, nullptr, leadingZero(1)},
      {"2130706433:80", State::invalid, nullptr, qt::localized("请输入完整域名，例如 api.example.com")},
      {"10.1/16", State::invalid, nullptr, qt::localizedFormat("IPv4 地址必须包含 4 段数字，当前为 %@ 段", 2)},
      {"http://010.0.0.2/", State::invalid, nullptr, leadingZero(1)},
      {"https://0x7f.1/", State::invalid, nullptr, qt::localized("域名最后一段不能全部为数字")},
      {"https://1.1.010.1:8443/path", State::invalid, nullptr, leadingZero(3)},
      {"exa%6dple.com/path", State::invalid, nullptr, qt::localized("请输入有效域名、IP 或 CIDR 网段")},
      {"1.02.3.4", State::invalid, nullptr, leadingZero(2)},
  });
}

// Every rejection message, each reached by the input that shows why it exists.
TEST_F(ScopeEntryValidationTest, EachRejectionExplainsItself) {
  const ScopeEntryValidator validator(ScopeMode::allowlist, {});
  const QString wildcardPlace = qt::localized("通配符只能写在开头，例如 *.example.com");
  const QString incomplete = qt::localized("请输入完整域名，例如 api.example.com");
  const QString labelLength = qt::localized("域名的每一段必须为 1 至 63 个字符");
  const QString characters = qt::localized("域名只能包含英文字母、数字、点和连字符");
  const QString ipv6 = qt::localized("IPv6 地址格式不正确，请检查十六进制段和冒号");
  const QString port = qt::localized("域名中不能包含端口，请移除冒号及端口号");
  const QString prefix = qt::localized("CIDR 前缀必须是数字");
  const std::string longLabel = std::string(64, 'a') + ".com";
  const std::string longHost = [] {
    std::string host;
    for (int i = 0; i < 51; ++i) host += "abcd.";
    return host + "com";  // 258 bytes
  }();
  const std::string chineseLabel = [] {
    std::string label;
    for (int i = 0; i < 22; ++i) label += "中";
    return label + ".com";
  }();
  const std::string tooManyDigits = "1.2.3." + std::string(20, '9');
  expectCases(validator, {
      {"example.com..", State::invalid, nullptr, labelLength},
      {".example.com", State::invalid, nullptr, labelLength},
      {longLabel.c_str(), State::invalid, nullptr, labelLength},
      {chineseLabel.c_str(), State::invalid, nullptr, labelLength},
      {"*.com", State::invalid, nullptr, incomplete},
      {"localhost", State::invalid, nullptr, incomplete},
      {"localhost:8080", State::invalid, nullptr, incomplete},
      {"12345", State::invalid, nullptr, incomplete},
      {"a.*.com", State::invalid, nullptr, wildcardPlace},
      {"*example.com", State::invalid, nullptr, wildcardPlace},
      {"*", State::invalid, nullptr, wildcardPlace},
      {"*.", State::invalid, nullptr, wildcardPlace},
      {"*.*.example.com", State::invalid, nullptr, characters},
      {"中文.com", State::invalid, nullptr, characters},
      {"exa_mple.com", State::invalid, nullptr, characters},
      {"-example.com", State::invalid, nullptr, qt::localized("域名的每一段不能以连字符开头或结尾")},
      {longHost.c_str(), State::invalid, nullptr, qt::localized("域名不能为空且不能超过 253 个字符")},
      {"example.123", State::invalid, nullptr, qt::localized("域名最后一段不能全部为数字")},
      {"exam ple.com", State::invalid, nullptr, qt::localized("域名中不能包含空格")},
      {"example.com:", State::invalid, nullptr, port},
      {"example.com:http", State::invalid, nullptr, port},
      {"[::1]:8080", State::invalid, nullptr, ipv6},
      {"fe80::1::2", State::invalid, nullptr, ipv6},
      {"[zz]", State::invalid, nullptr, qt::localized("方括号内的 IPv6 地址格式不正确")},
      {"https://", State::invalid, nullptr, qt::localized("网址格式不正确，无法识别域名或 IP")},
      {"/just/a/path", State::invalid, nullptr, qt::localized("请输入有效域名、IP 或 CIDR 网段")},
      {"10.0.0.0/33", State::invalid, nullptr, qt::localizedFormat("%@ 的 CIDR 前缀必须在 0 至 %@ 之间", "IPv4", 32)},
      {"::/129", State::invalid, nullptr, qt::localizedFormat("%@ 的 CIDR 前缀必须在 0 至 %@ 之间", "IPv6", 128)},
      {"10.0.0.0/", State::invalid, nullptr, prefix},
      {"10.0.0.0/+8", State::invalid, nullptr, prefix},
      {"10.0.0.0/99999999999999999999999", State::invalid, nullptr, prefix},
      {"10.0.0.0/8/9", State::invalid, nullptr, qt::localized("网段必须使用 CIDR 格式，例如 192.168.1.0/24")},
      {"1.2.3", State::invalid, nullptr, qt::localizedFormat("IPv4 地址必须包含 4 段数字，当前为 %@ 段", 3)},
      {"1.2.3.4.5", State::invalid, nullptr, qt::localizedFormat("IPv4 地址必须包含 4 段数字，当前为 %@ 段", 5)},
      {"1.2.3.", State::invalid, nullptr, qt::localizedFormat("IPv4 地址不完整，第 %@ 段不能为空", 4)},
      {"256.1.1.1", State::invalid, nullptr, qt::localizedFormat("IPv4 地址第 %@ 段必须在 0 至 255 之间", 1)},
      {"1.02.3.4", State::invalid, nullptr, qt::localizedFormat("IPv4 地址第 %@ 段不能包含前导零", 2)},
      {tooManyDigits.c_str(), State::invalid, nullptr, qt::localizedFormat("IPv4 地址第 %@ 段必须是数字", 4)},
  });
  // The address check of a range cannot fail from the entry point (the address passed a parser
  // there); called directly it names the address.
  EXPECT_EQ(validator.validateScopeCIDR("example.com/8").message, qt::localized("CIDR 中的 IP 地址格式不正确"));
  // Digits and dots that pass each part's test but are still no address.
  EXPECT_EQ(ScopeEntryValidator::diagnoseIPv4Entry("1.2.3.4").message, qt::localized("IPv4 地址格式不正确，请检查输入"));
}

// Duplicates are found in the selected list only, whatever the spelling of the stored entry.
TEST_F(ScopeEntryValidationTest, DuplicatesAreRefusedOnlyWithinTheSelectedList) {
  const QStringList allowlist = {" Example.com ", "1.2.3.4/32", "*.api.example"};
  const ScopeEntryValidator allow(ScopeMode::allowlist, allowlist);
  const QString allowWord = qt::localized("白名单");
  expectCases(allow, {
      {"EXAMPLE.com", State::invalid, nullptr, qt::localizedFormat("该%@规则已经存在", allowWord)},
      {"*.API.example", State::invalid, nullptr, qt::localizedFormat("该%@规则已经存在", allowWord)},
      {"1.2.3.4", State::invalid, nullptr, qt::localizedFormat("该%@ IP 规则已经存在", allowWord)},
      {"1.2.3.4/32", State::invalid, nullptr, qt::localizedFormat("该%@规则已经存在", allowWord)},
      {"https://example.com/", State::invalid, nullptr, qt::localizedFormat("该%@规则已经存在", allowWord)},
      {"api.example", State::valid, "api.example", qt::localized("域名格式正确，可以添加")},
  });
  const ScopeEntryValidator bypass(ScopeMode::bypass, {});
  EXPECT_EQ(bypass.validateScopeEntry("EXAMPLE.com").value, QString("example.com"));

  const ScopeEntryValidator bypassWithEntry(ScopeMode::bypass, {"example.com"});
  EXPECT_EQ(bypassWithEntry.validateScopeEntry("example.com").message,
            qt::localizedFormat("该%@规则已经存在", qt::localized("绕过")));
}

TEST_F(ScopeEntryValidationTest, MessagesFollowTheInterfaceLanguage) {
  setInterfaceLanguage("en");
  const ScopeEntryValidator validator(ScopeMode::bypass, {"example.com"});
  EXPECT_EQ(validator.validateScopeEntry("example.com").message, QString("This Bypass entry already exists"));
  EXPECT_EQ(validator.validateScopeEntry("https://api.example.com").message,
            QString("Recognized api.example.com from the URL"));
  EXPECT_EQ(validator.validateScopeEntry("1.2.3").message, QString("An IPv4 address must have 4 numbers; this one has 3"));
}

// A NUL inside the text must not let the C address parser read only the part before it.
TEST_F(ScopeEntryValidationTest, EmbeddedNulNeverPassesForAnAddress) {
  const ScopeEntryValidator validator(ScopeMode::allowlist, {});
  const QString text = QString("1.2.3.4") + QChar(0) + QString("evil");
  EXPECT_FALSE(validator.validateScopeEntry(text).value);
  EXPECT_FALSE(canonicalIPv4Address(text));
}

TEST(ScopeEntryKind, TagsSingleAddressesRangesAndNames) {
  setInterfaceLanguage("zh-Hans");
  const QString ip = "IP";
  const QString range = qt::localized("网段");
  const QString name = qt::localized("域名");
  const std::pair<const char*, QString> cases[] = {
      {"1.2.3.4/32", ip},        {"::1/128", ip},       {"2001:db8::1/+128", ip}, {"10.0.0.0/8", range},
      {"2001:db8::/32", range},  {"1.2.3.4/-32", range}, {"example.com", name},    {"*.example.com", name},
      {"1.2.3.4/", name},        {"1.2.3.4/x", name},    {"a/b/c", name},
  };
  for (const auto& [entry, kind] : cases) EXPECT_EQ(scopeEntryKind(entry), kind) << entry;
}

}  // namespace
}  // namespace nimbra
