#include "ui/rules/RuleRowsView.h"

#include <algorithm>

#include <QScrollBar>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/rules/RuleListAccessibility.h"

namespace nimbra {

RuleRowsView::RuleRowsView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(RuleRow::kHeight / 3);
  // Tab stops here to scroll the rows: a region named by its rule set (the table names it), read
  // out as a panel rather than passed over as a nameless filler. The rules are the items of one
  // list inside it.
  installRuleListAccessibility();
  setNimbraAccessible(this, QAccessible::Pane, QString());
  setNimbraAccessible(viewport(), QAccessible::List, QString());
}

void RuleRowsView::setRows(std::vector<RuleRow::Content> rows) {
  rows_ = std::move(rows);
  indexOfRule_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) indexOfRule_.emplace(rows_[i].rule.id, static_cast<int>(i));
  ++rowsGeneration_;
  updateScrollRange();
  layoutRows();
}

RuleRow* RuleRowsView::makeRow() {
  auto* row = new RuleRow(viewport());
  connect(row, &RuleRow::selectRequested, this, &RuleRowsView::selectRequested);
  connect(row, &RuleRow::moveRequested, this, &RuleRowsView::moveRequested);
  connect(row, &RuleRow::enabledClicked, this, &RuleRowsView::enabledClicked);
  return row;
}

void RuleRowsView::updateScrollRange() {
  const int content = static_cast<int>(rows_.size()) * RuleRow::kHeight;
  const int page = viewport()->height();
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setRange(0, std::max(0, content - page));
}

void RuleRowsView::layoutRows() {
  const int offset = verticalScrollBar()->value();
  const int height = viewport()->height();
  const int width = viewport()->width();
  const int count = static_cast<int>(rows_.size());
  const int first = std::clamp(offset / RuleRow::kHeight, 0, count);
  const int last = std::clamp((offset + height + RuleRow::kHeight - 1) / RuleRow::kHeight, first, count);
  const std::size_t needed = static_cast<std::size_t>(last - first);
  firstShown_ = first;
  while (pool_.size() < needed) pool_.push_back(makeRow());
  // Rows beyond the list's length go: a screen reader counts every row the list holds, shown or
  // not, as one of its items, and learns of one that leaves only when it is destroyed.
  while (pool_.size() > rows_.size()) {
    RuleRow* surplus = pool_.back();
    pool_.pop_back();
    surplus->hide();
    surplus->deleteLater();
  }
  for (std::size_t i = 0; i < pool_.size(); ++i) {
    RuleRow* row = pool_[i];
    if (i >= needed) {
      row->hide();
      continue;
    }
    const int index = first + static_cast<int>(i);
    row->bind(rows_[static_cast<std::size_t>(index)]);
    row->setGeometry(0, index * RuleRow::kHeight - offset, width, RuleRow::kHeight);
    row->show();
  }
}

RuleRow* RuleRowsView::rowWidget(const std::string& id) const { return shownRow(indexOfRule(id)); }

RuleRow* RuleRowsView::shownRow(int index) const {
  const int slot = index - firstShown_;
  if (index < 0 || index >= static_cast<int>(rows_.size()) || slot < 0 || slot >= static_cast<int>(pool_.size()))
    return nullptr;
  RuleRow* row = pool_[static_cast<std::size_t>(slot)];
  return row->isVisibleTo(viewport()) ? row : nullptr;
}

int RuleRowsView::indexOfShownRow(const QWidget* row) const {
  const auto at = std::find(pool_.begin(), pool_.end(), row);
  if (at == pool_.end() || !(*at)->isVisibleTo(viewport())) return -1;
  return firstShown_ + static_cast<int>(at - pool_.begin());
}

int RuleRowsView::indexOfRule(const std::string& id) const {
  const auto at = indexOfRule_.find(id);
  return at == indexOfRule_.end() ? -1 : at->second;
}

QRect RuleRowsView::rowRect(int index) const {
  return {0, index * RuleRow::kHeight - verticalScrollBar()->value(), viewport()->width(), RuleRow::kHeight};
}

void RuleRowsView::activateRow(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  // A copy: selecting refreshes the page, which sets the rows anew.
  const CaptureRuleDraft rule = rows_[static_cast<std::size_t>(index)].rule;
  ensureRowVisible(index);
  emit selectRequested(rule);
}

void RuleRowsView::ensureRowVisible(int index) {
  const int top = index * RuleRow::kHeight;
  auto* bar = verticalScrollBar();
  if (top < bar->value()) {
    bar->setValue(top);
  } else if (top + RuleRow::kHeight > bar->value() + viewport()->height()) {
    bar->setValue(top + RuleRow::kHeight - viewport()->height());
  }
}

void RuleRowsView::keepMoveButtonFocusOn(const std::string& id, int offset) {
  const QWidget* focus = window()->focusWidget();
  const bool onMoveButton = std::any_of(pool_.begin(), pool_.end(), [focus](const RuleRow* row) {
    return focus && (focus == row->moveUpButton() || focus == row->moveDownButton());
  });
  if (!onMoveButton) return;
  const auto at =
      std::find_if(rows_.begin(), rows_.end(), [&id](const RuleRow::Content& row) { return row.rule.id == id; });
  if (at == rows_.end()) return;
  ensureRowVisible(static_cast<int>(at - rows_.begin()));
  RuleRow* row = rowWidget(id);
  if (!row) return;
  QAbstractButton* same = offset < 0 ? row->moveUpButton() : row->moveDownButton();
  QAbstractButton* other = offset < 0 ? row->moveDownButton() : row->moveUpButton();
  QAbstractButton* target = same->isEnabled() ? same : other;
  if (target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
}

void RuleRowsView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  layoutRows();
}

void RuleRowsView::scrollContentsBy(int, int) { layoutRows(); }

}  // namespace nimbra
