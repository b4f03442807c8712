#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "records/CaptureRuleDraft.h"

namespace nimbra {

// The rule sets of the rules page: filters over the one ordered rule list, decided by a rule's
// match type and action only. A rule can belong to several sets; `custom` holds every rule.
enum class RuleSetCategory { defaultCapture, privacy, development, bypass, custom };

// In the order of the rule-set cards.
inline constexpr std::array<RuleSetCategory, 5> kAllRuleSetCategories = {
    RuleSetCategory::defaultCapture, RuleSetCategory::privacy, RuleSetCategory::development,
    RuleSetCategory::bypass, RuleSetCategory::custom};

std::string_view rawValue(RuleSetCategory category);
std::optional<RuleSetCategory> ruleSetCategoryFromRawValue(std::string_view rawValue);

// Looked up in the current interface language at every call.
std::string ruleSetTitle(RuleSetCategory category);
std::string ruleSetSubtitle(RuleSetCategory category);

// Transport protocol, value and the enabled flag play no part: disabled rules belong too.
bool ruleSetContains(RuleSetCategory category, const CaptureRuleDraft& rule);

}  // namespace nimbra
