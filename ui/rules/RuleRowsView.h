#pragma once

#include <functional>
#include <vector>

#include <QAbstractScrollArea>

#include "ui/rules/RuleRow.h"

namespace nimbra {

// The scrolling rows of the rule table. Only the rows in view exist as widgets: they are reused
// as the list scrolls, so an imported list of thousands of rules costs a handful of widgets.
class RuleRowsView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit RuleRowsView(QWidget* parent);

  void setRows(std::vector<RuleRow::Content> rows);
  const std::vector<RuleRow::Content>& rows() const { return rows_; }

  // The row widget showing the rule, when it is in view.
  RuleRow* rowWidget(const std::string& id) const;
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
  std::vector<RuleRow*> pool_;
};

}  // namespace nimbra
