#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QPointer>

#include "app/Debounce.h"
#include "ui/kit/NimbraKeyRepeat.h"
#include "ui/kit/accessibility/NimbraAccessibleSettling.h"
#include "ui/rules/RuleRow.h"

namespace nimbra {

class Scheduler;

// The scrolling rows of the rule table. Only the rows in view exist as widgets: they are reused
// as the list scrolls, so an imported list of thousands of rules costs a handful of widgets.
// Assistive technology reads every rule of the list all the same (RuleListAccessibility): the list
// counts them all, and each rule, drawn or not, says where it lies in it.
//
// The keyboard is on one rule of the list, known by the rule, not by a row widget: the arrow keys,
// Page Up and Down, Home and End move it from rule to rule, each move a focus change to the rule's
// row, with the view following. A row widget keeps its rule for as long as the rule is in view,
// and the row of the keyboard's rule keeps it wherever the list is scrolled (out of view it is
// clipped away), so a scroll by wheel or scroll bar never hands the focus to another rule and a
// reused widget never keeps the focus. Tab stops at that rule's row and its controls only.
//
// A key held down moves the keyboard through the rules it passes without telling anything (as the
// session list does, SessionListView): a screen reader stops its speech at every press the desktop
// hands it and would work through every event sent before it answers the next. From the key's
// first repeat (a press marked as one, or following at once the key's release, NimbraKeyRepeat) to
// kKeysSettle after its last release the list is quiet (setNimbraPartQuiet): the rows reused as it
// scrolls take their new rules, names and states untold, and are new objects once it is over. Then
// the rule the keyboard is on is told, once, with its place.
//
// Nothing a screen reader holds is taken from under it: the row widget with the keyboard, and the
// last few it was told have the keyboard (it reads a focus change some time after it was sent, and
// asks about the object the keyboard left as well), keep their rules and their places among the
// list's items until the keyboard, and the telling, have moved on. A row that must go (its rule
// deleted or searched away) first hands the keyboard to the row of the rule that took its place,
// and the keyboard's rule told again after a hold that ended where it began is told on a row widget
// of its own, the one the screen reader holds left as it is.
class RuleRowsView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kKeysSettle = kNimbraSettlePause;

  // `scheduler` times the wait for held keys to settle.
  RuleRowsView(Scheduler& scheduler, QWidget* parent);
  ~RuleRowsView() override;

  void setRows(std::vector<RuleRow::Content> rows);
  const std::vector<RuleRow::Content>& rows() const { return rows_; }

  // The row widget showing the rule, when it has one (in view, or the keyboard's).
  RuleRow* rowWidget(const std::string& id) const;
  // The row widget showing the rule at `index`, when it has one, and the index of the rule a
  // row widget shows (-1 for a widget that shows none).
  RuleRow* shownRow(int index) const;
  int indexOfShownRow(const QWidget* row) const;
  // Whether the rule's row lies in the view (not only kept for the keyboard out of it).
  bool isRowInView(int index) const;
  // Where the rule lies in the list now (-1 when it is not listed).
  int indexOfRule(const std::string& id) const;
  // The rule's row in the viewport's coordinates, in view or not.
  QRect rowRect(int index) const;
  // Brings the rule at `index` into view and selects it, as a click on its row does.
  void activateRow(int index);
  // Counts the lists of rows set, so what was read of an earlier one can tell it is gone.
  std::uint64_t rowsGeneration() const { return rowsGeneration_; }
  // Scrolls so that the row at `index` is in view.
  void ensureRowVisible(int index);
  // The rule the keyboard is on, or lands on when Tab comes into the list: the chosen one when the
  // keyboard left the list, else the one it was last on, else the first (-1 without rules).
  int keyboardIndex() const;
  // Moves the keyboard onto the rule at `index` (kept within the list): the view follows and the
  // rule's row takes the focus.
  void focusRule(int index);
  // The number of whole rows the view shows, what Page Up and Page Down move by.
  int rowsPerPage() const;
  // After the rule moved by `offset`: when the keyboard was on a move button, which now belongs to
  // the row of another rule, it goes with the rule, onto the same button of the rule's row (the
  // other one at the end of the list), so a second press moves the same rule on.
  void keepMoveButtonFocusOn(const std::string& id, int offset);

 signals:
  void selectRequested(const nimbra::CaptureRuleDraft& rule);
  void moveRequested(const std::string& id, int offset);
  void enabledClicked(const std::string& id, bool isOn);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void updateScrollRange();
  void layoutRows();
  RuleRow* makeRow();
  RuleRow* placeKeyboardRow(int index);
  // A row that may take another rule: hidden, or showing none or a rule out of view, and neither
  // the keyboard's nor one of the last told.
  RuleRow* freeRow() const;
  // The rows holding the controls a screen reader was last told have the keyboard, the latest
  // first.
  std::vector<RuleRow*> toldRows() const;
  void noteTold(QWidget* focus);
  // Once a held key's keys settle: the list speaks again, and the keyboard's rule is told.
  void tellKeyboardRule();
  // The keyboard's rule onto a row widget of its own, away from `told`, which stays as it is.
  RuleRow* moveKeyboardOffTold(RuleRow* told);
  // The shown row that holds the window's focus, itself or in one of its controls.
  RuleRow* rowHolding(const QWidget* focus) const;
  void followFocus(QWidget* old, QWidget* now);
  std::optional<std::string> selectedRuleID() const;
  // The keyboard left the list while a key was held: what comes next is told as usual.
  void endHold();

  std::vector<RuleRow::Content> rows_;
  std::unordered_map<std::string, int> indexOfRule_;
  std::uint64_t rowsGeneration_ = 0;
  std::vector<RuleRow*> pool_;
  // The rows shown now, each with the index of its rule: the ones in view, and the keyboard's.
  std::vector<std::pair<int, RuleRow*>> shown_;
  // The rule the keyboard was last on in the list.
  std::optional<std::string> keyboardRuleID_;
  // A row whose rule left the list while it held the focus: out of sight until the focus is
  // handed to the row of the rule that took its place.
  RuleRow* stale_ = nullptr;
  // The controls a screen reader was last told have the keyboard (in the list or not), the latest
  // first.
  std::array<QPointer<QWidget>, 3> told_;
  // While the keyboard's row takes the focus, the other rows wait.
  bool layoutDeferred_ = false;
  NimbraKeyRepeat keyRepeat_;
  // The key repeating now, until its last release (0: none).
  int heldKey_ = 0;
  // From a held key's first repeat until its keys settle, kKeysSettle after the last key event
  // once it is let go; then the rule the keyboard stopped on is told.
  Debounce keysSettle_;
};

}  // namespace nimbra
