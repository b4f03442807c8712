#pragma once

#include "ui/kit/NimbraCard.h"

namespace nimbra {

class NimbraButton;
class NimbraLabel;

// What the editor area shows while no draft is open: the two lines about draft mode and a
// "新建规则" button.
class RuleEditorPlaceholder : public NimbraCard {
  Q_OBJECT

 public:
  explicit RuleEditorPlaceholder(QWidget* parent);

  NimbraButton* newRuleButton() const { return newRule_; }
  void refresh();

 signals:
  void newRuleClicked();

 private:
  NimbraLabel* title_;
  NimbraLabel* message_;
  NimbraButton* newRule_;
};

}  // namespace nimbra
