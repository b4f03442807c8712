#include <gtest/gtest.h>

#include <set>

#include "ui/rules/RuleSetCategory.h"

namespace nimbra {
namespace {

using Set = RuleSetCategory;

TEST(RuleSetCategory, MembershipDependsOnlyOnMatchTypeAndAction) {
  const struct {
    CaptureRuleDraft rule;
    std::set<Set> sets;
  } cases[] = {
      // Match type compared lower-cased as a whole: capitals count as all, a leading blank does not.
      {CaptureRuleDraft::make("any", "ALL", "*", CaptureAction::metadata), {Set::defaultCapture, Set::privacy, Set::custom}},
      {CaptureRuleDraft::make("any", "all", "*", CaptureAction::none), {Set::defaultCapture, Set::bypass, Set::custom}},
      {CaptureRuleDraft::make("any", "all", "*", CaptureAction::full), {Set::defaultCapture, Set::custom}},
      {CaptureRuleDraft::make("tcp", " all", "*", CaptureAction::full), {Set::development, Set::custom}},
      // Disabled rules, odd protocols and values belong to their sets all the same.
      {CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::full, false), {Set::development, Set::custom}},
      {CaptureRuleDraft::make("udp", "suffix", "", CaptureAction::metadata), {Set::privacy, Set::custom}},
      {CaptureRuleDraft::make("tcp", "cidr", "10.0.0.0/8", CaptureAction::none, false), {Set::bypass, Set::custom}},
  };
  for (const auto& c : cases) {
    std::set<Set> found;
    for (const auto set : kAllRuleSetCategories)
      if (ruleSetContains(set, c.rule)) found.insert(set);
    EXPECT_EQ(found, c.sets) << c.rule.ruleLine();
  }
}

TEST(RuleSetCategory, RawValuesRoundTripAndUnknownOnesGiveNoSet) {
  for (const auto set : kAllRuleSetCategories) EXPECT_EQ(ruleSetCategoryFromRawValue(rawValue(set)), set);
  EXPECT_EQ(rawValue(Set::defaultCapture), "defaultCapture");
  EXPECT_FALSE(ruleSetCategoryFromRawValue("Privacy"));
  EXPECT_FALSE(ruleSetCategoryFromRawValue(""));
}

}  // namespace
}  // namespace nimbra
