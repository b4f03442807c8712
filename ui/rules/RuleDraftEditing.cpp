#include "ui/rules/RuleDraftEditing.h"

#include <array>

#include "engine/CaptureRuleParser.h"
#include "engine/IPAddressText.h"
#include "localization/Localization.h"

namespace nimbra {
namespace {

constexpr std::string_view kFieldCountReason = localizationKey("格式应为：协议 匹配类型 值 动作");

// Every character the rule parser ends a line at, as UTF-8.
bool containsLineBreak(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kLineEnds = {"\n", "\r", "\v", "\f", "\xC2\x85",
                                                                "\xE2\x80\xA8", "\xE2\x80\xA9"};
  for (const auto end : kLineEnds)
    if (text.find(end) != std::string_view::npos) return true;
  return false;
}

std::string fieldCountDescription() {
  return CaptureRuleError{1, std::string(kFieldCountReason), localized(kFieldCountReason)}.localizedDescription();
}

}  // namespace

std::optional<std::string> validateDraft(const CaptureRuleDraft& draft) {
  const std::string line = draft.ruleLine();
  if (containsLineBreak(line)) return fieldCountDescription();
  const auto result = parseCaptureRules(line);
  if (!result.ok()) return result.error->localizedDescription();
  // A line that trims to nothing or starts with "#" parses to no rule at all.
  if (result.rules.size() != 1) return fieldCountDescription();
  return std::nullopt;
}

CaptureRuleDraft normalizeValueForMatchType(CaptureRuleDraft draft, std::string_view matchType) {
  draft.matchType = std::string(matchType);
  if (matchType == "all") {
    draft.value = "*";
  } else if (matchType == "cidr") {
    const bool keeps = parseIPAddress(draft.value).has_value() || draft.value.find('/') != std::string::npos;
    if (!keeps) draft.value = draft.transportProtocol == "icmpv6" ? "::/0" : "0.0.0.0/0";
  } else if (draft.value == "*" || draft.value.find('/') != std::string::npos) {
    draft.value = "example.com";
  }
  return draft;
}

}  // namespace nimbra
