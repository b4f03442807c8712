#include "ui/rules/RuleRowsView.h"

#include <algorithm>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include "ui/kit/NimbraKeyTimes.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraQuietPart.h"
#include "ui/rules/RuleListAccessibility.h"

namespace nimbra {

RuleRowsView::RuleRowsView(Scheduler& scheduler, QWidget* parent)
    : QAbstractScrollArea(parent), keysSettle_(scheduler, this, kKeysSettle, [this] {
        // A pause between repeats: the key's last release starts the wait again.
        if (!heldKey_) tellKeyboardRule();
      }) {
  installNimbraKeyTimes();
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(RuleRow::kHeight / 3);
  // Tab goes straight to the keyboard's rule; a click on the list keeps the keyboard in it, as it
  // always did. The region is named by its rule set (the table names it), read out as a panel
  // rather than passed over as a nameless filler; the rules are the items of one list inside it.
  setFocusPolicy(Qt::ClickFocus);
  installRuleListAccessibility();
  setNimbraAccessible(this, QAccessible::Pane, QString());
  setNimbraAccessible(viewport(), QAccessible::List, QString());
  connect(qApp, &QApplication::focusChanged, this, &RuleRowsView::followFocus);
}

// The rows go after the view itself, the one with the keyboard telling its focus away as it goes:
// that change must not reach a view that is no longer one.
RuleRowsView::~RuleRowsView() { disconnect(qApp, &QApplication::focusChanged, this, &RuleRowsView::followFocus); }

void RuleRowsView::setRows(std::vector<RuleRow::Content> rows) {
  RuleRow* holder = rowHolding(window()->focusWidget());
  const int heldAt = holder ? indexOfShownRow(holder) : -1;
  const std::optional<std::string> chosenBefore = selectedRuleID();
  rows_ = std::move(rows);
  indexOfRule_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) indexOfRule_.emplace(rows_[i].rule.id, static_cast<int>(i));
  ++rowsGeneration_;
  if (keyboardRuleID_ && indexOfRule(*keyboardRuleID_) < 0) {
    keyboardRuleID_.reset();
    // Its rule left the list under the keyboard (deleted): the keyboard goes to the rule that
    // took its place, or to the last.
    if (heldAt >= 0 && !rows_.empty())
      keyboardRuleID_ = rows_[std::min(static_cast<std::size_t>(heldAt), rows_.size() - 1)].rule.id;
  }
  // A rule chosen while the keyboard is elsewhere (a click) is where Tab comes into the list.
  if (!holder) {
    if (auto chosen = selectedRuleID(); chosen && chosen != chosenBefore) keyboardRuleID_ = std::move(chosen);
  }
  updateScrollRange();
  layoutRows();
  if (RuleRow* stale = std::exchange(stale_, nullptr)) {
    if (RuleRow* row = shownRow(keyboardIndex())) row->setFocus(Qt::OtherFocusReason);
    // No rule left to go to: the page puts the keyboard somewhere else.
    if (rowHolding(window()->focusWidget()) == stale) stale->hide();
    layoutRows();
  }
}

RuleRow* RuleRowsView::makeRow() {
  auto* row = new RuleRow(viewport());
  // Enter or Space on the keyboard's row, or its switch, scrolled out of view by the wheel: the
  // rule acted on comes back into view with its answer.
  connect(row, &RuleRow::selectRequested, this, [this](const CaptureRuleDraft& rule) {
    const CaptureRuleDraft selected = rule;  // the row may show another rule once the view moves
    if (const int index = indexOfRule(selected.id); index >= 0 && !isRowInView(index)) ensureRowVisible(index);
    emit selectRequested(selected);
  });
  connect(row, &RuleRow::moveRequested, this, &RuleRowsView::moveRequested);
  connect(row, &RuleRow::enabledClicked, this, [this](const std::string& ruleID, bool isOn) {
    const std::string id = ruleID;
    if (const int index = indexOfRule(id); index >= 0 && !isRowInView(index)) ensureRowVisible(index);
    emit enabledClicked(id, isOn);
  });
  pool_.push_back(row);
  return row;
}

void RuleRowsView::updateScrollRange() {
  const int content = static_cast<int>(rows_.size()) * RuleRow::kHeight;
  const int page = viewport()->height();
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setRange(0, std::max(0, content - page));
}

// The rows in view each show their rule, a widget keeping the rule it showed while the rule stays
// in view; the keyboard's rule and the rule of the row with the focus keep their rows out of view
// too, so the focus stays with its rule until the keyboard moves it.
void RuleRowsView::layoutRows() {
  if (layoutDeferred_) return;
  const int offset = verticalScrollBar()->value();
  const int height = viewport()->height();
  const int count = static_cast<int>(rows_.size());
  const int first = std::clamp(offset / RuleRow::kHeight, 0, count);
  const int last = std::clamp((offset + height + RuleRow::kHeight - 1) / RuleRow::kHeight, first, count);
  const int keyboard = keyboardIndex();
  RuleRow* holder = rowHolding(window()->focusWidget());
  const std::vector<RuleRow*> told = toldRows();

  std::vector<int> wanted;
  for (int index = first; index < last; ++index) wanted.push_back(index);
  const auto keep = [&](int index) {
    if (index >= 0 && index < count && (index < first || index >= last) &&
        std::find(wanted.begin(), wanted.end(), index) == wanted.end())
      wanted.push_back(index);
  };
  keep(keyboard);
  if (holder) keep(indexOfRule(holder->rule().id));
  for (const RuleRow* row : told) keep(indexOfRule(row->rule().id));

  std::unordered_map<std::string, std::size_t> slotOf;
  for (std::size_t slot = 0; slot < wanted.size(); ++slot)
    slotOf.try_emplace(rows_[static_cast<std::size_t>(wanted[slot])].rule.id, slot);
  std::vector<RuleRow*> assigned(wanted.size(), nullptr);
  std::vector<RuleRow*> spare;
  stale_ = nullptr;
  std::vector<RuleRow*> aside;
  // The row with the keyboard keeps its rule before any other row showing it.
  std::vector<RuleRow*> order = pool_;
  if (holder) std::stable_partition(order.begin(), order.end(), [holder](const RuleRow* row) { return row == holder; });
  for (RuleRow* row : order) {
    const auto slot = row->isHidden() ? slotOf.end() : slotOf.find(row->rule().id);
    if (slot != slotOf.end() && !assigned[slot->second]) {
      assigned[slot->second] = row;
    } else if (row == holder) {
      // Its rule left the list: it shows it, out of sight, until the focus has moved on.
      stale_ = row;
    } else if (std::find(told.begin(), told.end(), row) != told.end()) {
      // The keyboard's rule went to a row of its own (or the told rule left the list): a row a
      // screen reader holds stays as it is until it has been told of others.
      aside.push_back(row);
    } else {
      spare.push_back(row);
    }
  }
  std::size_t used = 0;
  for (RuleRow*& row : assigned)
    if (!row) row = used < spare.size() ? spare[used++] : makeRow();

  shown_.clear();
  for (std::size_t slot = 0; slot < wanted.size(); ++slot) {
    RuleRow* row = assigned[slot];
    const int index = wanted[slot];
    row->bind(rows_[static_cast<std::size_t>(index)]);
    row->setKeyboardStop(index == keyboard);
    row->setGeometry(rowRect(index));
    row->show();
    shown_.emplace_back(index, row);
  }
  if (stale_) stale_->move(0, -2 * RuleRow::kHeight);
  // Out of sight, and in the list at its rule's place after the row showing the rule: a screen
  // reader that asks where it lies is not told it is gone, and one that finds it elsewhere on the
  // screen than the row now told takes that row for another object (of the same name and place it
  // would take it for the one it holds, and say nothing).
  for (RuleRow* row : aside) {
    row->setKeyboardStop(false);
    row->move(0, -2 * RuleRow::kHeight);
    if (const int index = indexOfRule(row->rule().id); index >= 0) shown_.emplace_back(index, row);
  }
  // Tab comes into the list at the keyboard's row, right after the list's region, and goes on
  // through its controls; rows made as the list scrolls would otherwise come last in the window.
  if (RuleRow* row = shownRow(keyboard)) {
    QWidget* previous = this;
    for (QWidget* stop : row->keyboardStops()) {
      QWidget::setTabOrder(previous, stop);
      previous = stop;
    }
  }
  // Rows not needed wait out of sight, out of Tab's way, and still shown: a row hidden, and shown
  // again once needed, would be told of each time, with each of its controls, however little a
  // screen reader can do with a row that is not among the list's items. Those beyond the list's
  // length go.
  for (std::size_t i = used; i < spare.size(); ++i) {
    spare[i]->setKeyboardStop(false);
    spare[i]->move(0, -2 * RuleRow::kHeight);
  }
  for (std::size_t i = spare.size(); i > used && pool_.size() > rows_.size(); --i) {
    RuleRow* surplus = spare[i - 1];
    std::erase(pool_, surplus);
    deleteNimbraPartLater(surplus);
  }
}

RuleRow* RuleRowsView::rowHolding(const QWidget* focus) const {
  if (!focus) return nullptr;
  for (RuleRow* row : pool_)
    if (!row->isHidden() && (row == focus || row->isAncestorOf(focus))) return row;
  return nullptr;
}

// The keyboard came to a row or one of its controls (Tab, a move, the program): that rule is the
// keyboard's now, and the view shows it before the focus is told. The keyboard leaving the list for
// another part of the window comes back, with Tab, to the chosen rule, or else where it was.
void RuleRowsView::followFocus(QWidget* old, QWidget* now) {
  if (now && !isNimbraPartQuiet(now)) noteTold(now);
  RuleRow* row = rowHolding(now);
  const int index = row ? indexOfShownRow(row) : -1;
  // The key's release goes where the keyboard went.
  if (now && !row) endHold();
  if (index >= 0) {
    keyboardRuleID_ = rows_[static_cast<std::size_t>(index)].rule.id;
    ensureRowVisible(index);
    layoutRows();
    return;
  }
  if (now && !row && rowHolding(old)) {
    if (auto chosen = selectedRuleID()) {
      keyboardRuleID_ = std::move(chosen);
      layoutRows();
    }
  }
}

std::optional<std::string> RuleRowsView::selectedRuleID() const {
  for (const auto& row : rows_)
    if (row.selected) return row.rule.id;
  return std::nullopt;
}

int RuleRowsView::keyboardIndex() const {
  if (rows_.empty()) return -1;
  if (keyboardRuleID_) {
    if (const int at = indexOfRule(*keyboardRuleID_); at >= 0) return at;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].selected) return static_cast<int>(i);
  return 0;
}

void RuleRowsView::focusRule(int index) {
  if (rows_.empty()) return;
  index = std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
  keyboardRuleID_ = rows_[static_cast<std::size_t>(index)].rule.id;
  {
    // The rule's row takes the focus before the rows scrolled into view around it are bound: a
    // screen reader works through every event before the focus it is to speak, so the other rows'
    // new names wait until the focus has gone out.
    const QScopedValueRollback<bool> deferred(layoutDeferred_, true);
    ensureRowVisible(index);
    placeKeyboardRow(index)->setFocus(Qt::OtherFocusReason);
  }
  layoutRows();
}

// The keyboard's row where its rule now lies, bound first when no row shows the rule: a row left
// over, or one whose rule went out of view (never the one with the focus). The others wait for
// layoutRows.
RuleRow* RuleRowsView::placeKeyboardRow(int index) {
  RuleRow* row = shownRow(index);
  if (!row) {
    row = freeRow();
    if (!row) row = makeRow();
    std::erase_if(shown_, [row](const auto& shown) { return shown.second == row; });
    shown_.emplace_back(index, row);
    row->bind(rows_[static_cast<std::size_t>(index)]);
  }
  row->setKeyboardStop(true);
  row->setGeometry(rowRect(index));
  row->show();
  return row;
}

RuleRow* RuleRowsView::freeRow() const {
  const RuleRow* holder = rowHolding(window()->focusWidget());
  const std::vector<RuleRow*> told = toldRows();
  for (RuleRow* candidate : pool_) {
    const int shownAt = indexOfShownRow(candidate);
    if (candidate != holder && std::find(told.begin(), told.end(), candidate) == told.end() &&
        (candidate->isHidden() || shownAt < 0 || !isRowInView(shownAt)))
      return candidate;
  }
  return nullptr;
}

std::vector<RuleRow*> RuleRowsView::toldRows() const {
  std::vector<RuleRow*> rows;
  for (const QPointer<QWidget>& focus : told_) {
    RuleRow* row = rowHolding(focus);
    if (row && std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  }
  return rows;
}

void RuleRowsView::noteTold(QWidget* focus) {
  if (told_.front() == focus) return;
  std::move_backward(told_.begin(), told_.end() - 1, told_.end());
  told_.front() = focus;
}

// The rows that changed while the list was quiet are new objects by now, so the rule told is read
// as it is, and a row told before the hold keeps what it was told as.
void RuleRowsView::tellKeyboardRule() {
  QWidget* focus = window()->focusWidget();
  RuleRow* row = rowHolding(focus);
  if (!row || !QAccessible::isActive()) {
    setNimbraPartQuiet(this, false);
    return;
  }
  // A focus on the object a screen reader holds already is no news to it, and it would say
  // nothing; that object made new would be gone under it.
  if (focus == row && focus == told_.front()) focus = row = moveKeyboardOffTold(row);
  setNimbraPartQuiet(this, false);
  noteTold(focus);
  QAccessibleEvent focused(focus, QAccessible::Focus);
  QAccessible::updateAccessibility(&focused);
  // The rows told before stay where they are: the screen reader asks about them once it reads
  // this focus change.
}

RuleRow* RuleRowsView::moveKeyboardOffTold(RuleRow* told) {
  const int index = indexOfShownRow(told);
  if (index < 0) return told;
  RuleRow* row = freeRow();
  if (!row) row = makeRow();
  std::erase_if(shown_, [row](const auto& shown) { return shown.second == row; });
  shown_.emplace(shown_.begin(), index, row);
  row->bind(rows_[static_cast<std::size_t>(index)]);
  row->setKeyboardStop(true);
  row->setGeometry(rowRect(index));
  row->show();
  row->setFocus(Qt::OtherFocusReason);
  return row;
}

int RuleRowsView::rowsPerPage() const { return std::max(1, viewport()->height() / RuleRow::kHeight); }

void RuleRowsView::keyPressEvent(QKeyEvent* event) {
  const int at = keyboardIndex();
  // The list selects one rule at a time, so Shift and Ctrl add nothing to a move (Ctrl+Home and
  // Ctrl+End are Home and End, as in any list); Alt and Meta keys are left to others.
  const bool moves = at >= 0 && !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
  std::optional<int> target;
  switch (event->key()) {
    case Qt::Key_Up: target = at - 1; break;
    case Qt::Key_Down: target = at + 1; break;
    case Qt::Key_PageUp: target = at - rowsPerPage(); break;
    case Qt::Key_PageDown: target = at + rowsPerPage(); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = static_cast<int>(rows_.size()) - 1; break;
    default: break;
  }
  const bool repeated = keyRepeat_.isRepeat(*event);
  if (!moves || !target) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  // A repeat starts the wait and holds it until the key's last release; any press while it lasts
  // (one the desktop delivers late, or the user's own) makes it longer.
  heldKey_ = repeated ? event->key() : 0;
  if (repeated || keysSettle_.isWaiting()) keysSettle_.restart();
  setNimbraPartQuiet(this, keysSettle_.isWaiting());
  // The ring shows where the keyboard went.
  window()->setAttribute(Qt::WA_KeyboardFocusChange);
  focusRule(*target);
  event->accept();
}

void RuleRowsView::keyReleaseEvent(QKeyEvent* event) {
  keyRepeat_.noteRelease(*event);
  if (heldKey_ && event->key() == heldKey_ && !event->isAutoRepeat()) {
    heldKey_ = 0;
    keysSettle_.restart();
  } else if (keysSettle_.isWaiting() && !event->isAutoRepeat()) {
    keysSettle_.restart();
  }
  QAbstractScrollArea::keyReleaseEvent(event);
}

void RuleRowsView::endHold() {
  heldKey_ = 0;
  keysSettle_.cancel();
  setNimbraPartQuiet(this, false);
}

RuleRow* RuleRowsView::rowWidget(const std::string& id) const { return shownRow(indexOfRule(id)); }

RuleRow* RuleRowsView::shownRow(int index) const {
  for (const auto& [at, row] : shown_)
    if (at == index) return row;
  return nullptr;
}

int RuleRowsView::indexOfShownRow(const QWidget* row) const {
  for (const auto& [at, shown] : shown_)
    if (shown == row) return at;
  return -1;
}

bool RuleRowsView::isRowInView(int index) const {
  const QRect rect = rowRect(index);
  return index >= 0 && index < static_cast<int>(rows_.size()) && rect.bottom() >= 0 && rect.top() < viewport()->height();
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
