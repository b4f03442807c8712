#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/RuleDraftEditing.h"

namespace nimbra {
namespace {

std::string invalidLine(const std::string& reason) { return "抓包规则第 1 行无效：" + reason; }

CaptureRuleDraft draft(std::string protocol, std::string matchType, std::string value,
                       CaptureAction action = CaptureAction::full) {
  return CaptureRuleDraft::make(std::move(protocol), std::move(matchType), std::move(value), action);
}

TEST(RuleDraftValidation, EachDraftGetsTheParsersVerdictOnItsOneLine) {
  const std::string format = "格式应为：协议 匹配类型 值 动作";
  const struct {
    CaptureRuleDraft draft;
    std::string reason;  // empty: valid
  } cases[] = {
      {draft("tcp", "all", "*"), ""},
      {draft("any", "domain", "api.example.com", CaptureAction::metadata), ""},
      // Blanks around the value and capitals pass: the parser trims and lower-cases.
      {draft("tcp", "domain", "  Example.COM  "), ""},
      {draft("tcp", "suffix", "*.example.com"), ""},
      {draft("tcp", "cidr", "10.1.2.3"), ""},
      {draft("tcp", "domain", "two words"), format},
      {draft("tcp", "domain", "   "), format},
      // An empty value stands for "*", so the empty-value reason never shows here.
      {draft("tcp", "domain", ""), "域名格式错误"},
      {draft("tcp", "suffix", ""), "域名格式错误"},
      {draft("tcp", "cidr", ""), "IP 地址格式错误"},
      {draft("tcp", "all", "example.com"), "all 的匹配值必须为 *"},
      {draft("tcp", "domain", "*.example.com"), "精确域名不能包含通配符；请改用后缀匹配"},
      {draft("tcp", "domain", "bad_label.com"), "域名格式错误"},
      {draft("tcp", "cidr", "10.0.0.0/33"), "CIDR 前缀范围错误"},
      {draft("tcp", "cidr", "::/129"), "CIDR 前缀范围错误"},
      {draft("tcp", "cidr", "10.0.0.0/"), "CIDR 前缀范围错误"},
      {draft("tcp", "cidr", "10.0.0.0/8/8"), "CIDR 格式错误"},
      {draft("udp", "domain", "example.com"), "本地代理协议仅支持 any/tcp"},
      // Pasted text with a line break: one row must never store two rules, nor a rule the editor
      // does not show. The second line here is a comment, so the text still parses to one rule.
      {draft("tcp", "domain", "example.com full\n#", CaptureAction::none), format},
      {draft("tcp", "domain", "a.example.com full\ntcp domain b.example.com"), format},
      {draft("tcp", "domain", "example.com\r\n"), format},
      {draft("tcp", "domain", "example.com\xE2\x80\xA8"), format},
      {draft("tcp", "domain", "example.com\v"), format},
  };
  for (const auto& c : cases) {
    const auto verdict = validateDraft(c.draft);
    if (c.reason.empty()) {
      EXPECT_FALSE(verdict) << c.draft.ruleLine() << " → " << verdict.value_or("");
    } else {
      EXPECT_EQ(verdict.value_or("valid"), invalidLine(c.reason)) << c.draft.ruleLine();
    }
  }
}

// The verdict names the field an editor marks: the first the parser rejects, the value for a
// line that is not one rule.
TEST(RuleDraftValidation, TheVerdictNamesTheRejectedField) {
  const struct {
    CaptureRuleDraft draft;
    std::optional<RuleDraftField> field;
  } cases[] = {
      {draft("tcp", "domain", "example.com"), std::nullopt},
      {draft("udp", "regex", "example.com"), RuleDraftField::protocol},
      {draft("tcp", "regex", "example.com"), RuleDraftField::matchType},
      {draft("tcp", "all", "example.com"), RuleDraftField::value},
      {draft("tcp", "cidr", "10.0.0.0/33"), RuleDraftField::value},
      {draft("tcp", "domain", "a.example.com full\ntcp domain b.example.com"), RuleDraftField::value},
  };
  for (const auto& c : cases) EXPECT_EQ(rejectedDraftField(c.draft), c.field) << c.draft.ruleLine();
}

TEST(RuleDraftValidation, ChangingTheMatchTypeAdjustsTheValue) {
  const struct {
    CaptureRuleDraft from;
    std::string matchType;
    std::string value;
  } cases[] = {
      {draft("tcp", "domain", "example.org"), "all", "*"},
      {draft("tcp", "all", "*"), "domain", "example.com"},
      {draft("tcp", "all", "*"), "suffix", "example.com"},
      {draft("tcp", "all", "*"), "cidr", "0.0.0.0/0"},
      {draft("tcp", "cidr", "10.0.0.0/8"), "domain", "example.com"},
      // A single address is kept, and as a domain it passes (labels of digits are allowed).
      {draft("tcp", "cidr", "10.1.2.3"), "domain", "10.1.2.3"},
      {draft("tcp", "domain", "example.com"), "cidr", "0.0.0.0/0"},
      {draft("tcp", "domain", "2001:db8::1"), "cidr", "2001:db8::1"},
      {draft("icmpv6", "domain", "example.com"), "cidr", "::/0"},
      {draft("tcp", "domain", "example.com"), "suffix", "example.com"},
      // Comparisons are exact: "ALL" is not all, and a "*" value is replaced.
      {draft("tcp", "all", "*"), "ALL", "example.com"},
  };
  for (const auto& c : cases) {
    const auto changed = normalizeValueForMatchType(c.from, c.matchType);
    EXPECT_EQ(changed.matchType, c.matchType);
    EXPECT_EQ(changed.value, c.value) << c.from.ruleLine() << " → " << c.matchType;
    EXPECT_EQ(changed.id, c.from.id);
    EXPECT_EQ(changed.transportProtocol, c.from.transportProtocol);
    EXPECT_EQ(changed.action, c.from.action);
  }
  EXPECT_FALSE(validateDraft(normalizeValueForMatchType(draft("tcp", "cidr", "10.1.2.3"), "domain")));
  EXPECT_FALSE(validateDraft(normalizeValueForMatchType(draft("tcp", "domain", "x"), "all")));
}

}  // namespace
}  // namespace nimbra
