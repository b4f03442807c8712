#pragma once

#include <array>
#include <functional>
#include <optional>

#include "ui/kit/NimbraCard.h"
#include "ui/rules/RuleSetCategory.h"

namespace nimbra {

class NimbraLabel;
class RuleSetCard;

// The left column of the rules page: the "规则集" header with the number of sets, then one card
// per rule set in their fixed order, kept at the top.
class RuleSetColumn : public NimbraCard {
  Q_OBJECT

 public:
  static constexpr int kWidth = 380;

  explicit RuleSetColumn(QWidget* parent);

  RuleSetCard* card(RuleSetCategory category) const;

  struct CardState {
    std::optional<bool> switchState;
    int ruleCount = 0;
  };
  void refresh(RuleSetCategory selected, const std::function<CardState(RuleSetCategory)>& stateOf);

 signals:
  void ruleSetClicked(nimbra::RuleSetCategory category);
  void ruleSetSwitchClicked(nimbra::RuleSetCategory category, bool isOn);

 private:
  NimbraLabel* title_;
  NimbraLabel* setCount_;
  QWidget* list_;
  std::array<RuleSetCard*, kAllRuleSetCategories.size()> cards_{};
};

}  // namespace nimbra
