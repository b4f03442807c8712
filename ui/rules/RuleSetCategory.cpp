#include "ui/rules/RuleSetCategory.h"

#include "localization/Localization.h"
#include "platform/Text.h"

namespace nimbra {
namespace {

// Every other character lower-cases to something that is not in "all", so an ASCII fold decides
// the comparison as a full Unicode fold would: "ALL" counts as all, " all" does not.
bool isMatchAll(const CaptureRuleDraft& rule) { return asciiLowercased(rule.matchType) == "all"; }

}  // namespace

std::string_view rawValue(RuleSetCategory category) {
  switch (category) {
    case RuleSetCategory::defaultCapture: return "defaultCapture";
    case RuleSetCategory::privacy: return "privacy";
    case RuleSetCategory::development: return "development";
    case RuleSetCategory::bypass: return "bypass";
    case RuleSetCategory::custom: return "custom";
  }
  return "custom";
}

std::optional<RuleSetCategory> ruleSetCategoryFromRawValue(std::string_view value) {
  for (const auto category : kAllRuleSetCategories)
    if (rawValue(category) == value) return category;
  return std::nullopt;
}

std::string ruleSetTitle(RuleSetCategory category) {
  switch (category) {
    case RuleSetCategory::defaultCapture: return localized("默认抓包");
    case RuleSetCategory::privacy: return localized("隐私保护");
    case RuleSetCategory::development: return localized("开发调试");
    case RuleSetCategory::bypass: return localized("绕过列表");
    case RuleSetCategory::custom: return localized("自定义");
  }
  return {};
}

std::string ruleSetSubtitle(RuleSetCategory category) {
  switch (category) {
    case RuleSetCategory::defaultCapture: return localized("设置未命中规则时的默认记录方式");
    case RuleSetCategory::privacy: return localized("隐藏敏感正文并查看仅元数据规则");
    case RuleSetCategory::development: return localized("查看需要完整记录的调试规则");
    case RuleSetCategory::bypass: return localized("查看不记录指定流量的规则");
    case RuleSetCategory::custom: return localized("查看和管理全部自定义规则");
  }
  return {};
}

bool ruleSetContains(RuleSetCategory category, const CaptureRuleDraft& rule) {
  switch (category) {
    case RuleSetCategory::defaultCapture: return isMatchAll(rule);
    case RuleSetCategory::privacy: return rule.action == CaptureAction::metadata;
    case RuleSetCategory::development: return rule.action == CaptureAction::full && !isMatchAll(rule);
    case RuleSetCategory::bypass: return rule.action == CaptureAction::none;
    case RuleSetCategory::custom: return true;
  }
  return false;
}

}  // namespace nimbra
