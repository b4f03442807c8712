#pragma once

#include <array>

#include <QAbstractButton>
#include <QWidget>

#include "records/CaptureRuleDraft.h"

namespace nimbra {

class NimbraBadge;
class NimbraLabel;
class NimbraSwitch;
class RuleMoveButton;
class RuleMonospacedText;

// One row of the rule table: the rule's place in the whole list with its move buttons, its
// condition (match-type badge, operator, value), its action badge, and its state with a switch.
// A click anywhere else on the row selects the rule. Rows are reused while the table scrolls, so
// everything shown comes from `bind`. For assistive technology the row is an item of the rule
// list, named by what it shows, selected while its rule is.
class RuleRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 54;
  // Widths of the order, action and status columns; the condition takes the rest. The table's
  // header row uses the same ones.
  static constexpr int kOrderWidth = 62;
  static constexpr int kActionWidth = 104;
  static constexpr int kStatusWidth = 92;
  static constexpr int kSpacing = 8;
  static constexpr int kInset = 14;
  // The least the value keeps of the condition column before the operator word gives way.
  static constexpr int kMinimumValueWidth = 96;

  explicit RuleRow(QWidget* parent);

  struct Content {
    CaptureRuleDraft rule;
    int position = 1;
    bool canMoveUp = false;
    bool canMoveDown = false;
    bool selected = false;
  };
  void bind(const Content& content);
  const CaptureRuleDraft& rule() const { return content_.rule; }

  QAbstractButton* moveUpButton() const;
  QAbstractButton* moveDownButton() const;
  NimbraSwitch* enabledSwitch() const { return switch_; }
  // Whether the operator word ("ends with") is shown; a narrow row leaves it out, since the
  // match-type badge says the same.
  bool showsOperator() const;

  // What a screen reader reads of a rule at a place of the whole list: the place, the
  // condition, the action and the state.
  static QString spokenRule(const CaptureRuleDraft& rule, int position);
  // The rule as its row's controls name it ("上移 r001.example"): the value the row shows.
  static QString ruleText(const CaptureRuleDraft& rule);

  // Whether Tab stops at the row and its controls. The list keeps one row a stop, the rule the
  // keyboard is on (RuleRowsView); the others are reached with the arrow keys.
  void setKeyboardStop(bool isStop);
  // The row and its controls, in the order Tab goes through them.
  std::array<QWidget*, 4> keyboardStops();

 signals:
  void selectRequested(const nimbra::CaptureRuleDraft& rule);
  void moveRequested(const std::string& id, int offset);
  void enabledClicked(const std::string& id, bool isOn);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitCondition();

  Content content_;
  RuleMonospacedText* position_;
  RuleMoveButton* up_;
  RuleMoveButton* down_;
  NimbraBadge* matchBadge_;
  NimbraLabel* operator_;
  RuleMonospacedText* value_;
  NimbraBadge* actionBadge_;
  NimbraLabel* state_;
  NimbraSwitch* switch_;
  bool pressed_ = false;
};

}  // namespace nimbra
