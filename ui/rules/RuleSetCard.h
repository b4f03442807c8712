#pragma once

#include <optional>

#include <QAbstractButton>

#include "ui/rules/RuleSetCategory.h"

namespace nimbra {

class NimbraLabel;
class NimbraParagraph;
class NimbraSwitch;

// One card of the rule-set column: the set's symbol on a green tile, its title and subtitle, and
// at the trailing edge either the set's switch (default capture, privacy) or its rule count. The
// whole card is a button that selects the set; a click on the switch only toggles the switch.
class RuleSetCard : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kHeight = 76;

  RuleSetCard(RuleSetCategory category, QWidget* parent);

  RuleSetCategory category() const { return category_; }
  NimbraSwitch* setSwitch() const { return switch_; }
  QString countText() const;

  // Everything the card shows, read again at every refresh. `switchState` is shown only on the
  // cards that have a switch; the count only on the others.
  void refresh(bool selected, std::optional<bool> switchState, int ruleCount);

 signals:
  // The user turned the card's switch.
  void switchClicked(bool isOn);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RuleSetCategory category_;
  NimbraLabel* title_;
  NimbraParagraph* subtitle_;
  NimbraSwitch* switch_ = nullptr;
  NimbraLabel* count_ = nullptr;
  bool selected_ = false;
};

// The symbol of each set's tile.
std::string_view ruleSetSymbol(RuleSetCategory category);

}  // namespace nimbra
