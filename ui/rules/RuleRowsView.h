#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>

#include "ui/rules/RuleRow.h"

namespace nimbra {

// The scrolling rows of the rule table. Only the rows in view exist as widgets: they are reused
// as the list scrolls, so an imported list of thousands of rules costs a handful of widgets.
// Assistive technology reads every rule of the list all the same (RuleListAccessibility): the list
// counts them all, and each rule, drawn or not, says where it lies in it.
class RuleRowsView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit RuleRowsView(QWidget* parent);

  void setRows(std::vector<RuleRow::Content> rows);
  const std::vector<RuleRow::Content>& rows() const { return rows_; }

  // The row widget showing the rule, when it is in view.
  RuleRow* rowWidget(const std::string& id) const;
  // The row widget showing the rule at `index`, when it is in view, and the index of the rule a
  // row widget shows (-1 for a widget that shows none).
  RuleRow* shownRow(int index) const;
  int indexOfShownRow(const QWidget* row) const;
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
  // After the rule moved by `offset`: when the keyboard was on a move button, which now belongs to
  // the row of another rule, it goes with the rule, onto the same button of the rule's row (the
  // other one at the end of the list), so a second press moves the same rule on.
  void keepMoveButtonFocusOn(const std::string& id, int offset);

 signals:
  void selectRequested(const nimbra::CaptureRuleDraft& rule);
  void moveRequested(const std::string& id, int offset);
  void enabledClicked(const std::string& id, bool isOn);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void updateScrollRange();
  void layoutRows();
  RuleRow* makeRow();

  std::vector<RuleRow::Content> rows_;
  std::unordered_map<std::string, int> indexOfRule_;
  std::uint64_t rowsGeneration_ = 0;
  std::vector<RuleRow*> pool_;
  // The index of the rule the first row widget shows.
  int firstShown_ = 0;
};

}  // namespace nimbra
