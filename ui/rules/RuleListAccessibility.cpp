#include "ui/rules/RuleListAccessibility.h"

#include <cstdint>
#include <string>
#include <unordered_map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QWindow>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/rules/RuleRow.h"
#include "ui/rules/RuleRowsView.h"

namespace nimbra {

namespace {

// A rule whose row is not drawn: what its row would say, where the row would lie, and the row's
// Press. It stands for the rule, not for a place, so it follows the rule through the list's
// changes and is gone once the rule leaves the list.
class RuleListItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  RuleListItemAccessible(RuleRowsView* view, std::string ruleID) : view_(view), ruleID_(std::move(ruleID)) {}

  const std::string& ruleID() const { return ruleID_; }
  const RuleRowsView* view() const { return view_; }

  bool isValid() const override { return index() >= 0; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_->viewport()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text kind) const override {
    const RuleRow::Content* content = this->content();
    if (!content || kind != QAccessible::Name) return {};
    return RuleRow::spokenRule(content->rule, content->position);
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const int at = index();
    if (at < 0) return {};
    const QRect local = view_->rowRect(at);
    return {view_->viewport()->mapToGlobal(local.topLeft()), local.size()};
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const RuleRow::Content* content = this->content();
    if (!content || !view_->isVisible()) {
      state.invisible = true;
      return state;
    }
    // Scrolled out of the list's view, as a row of any long list is.
    state.offscreen = !view_->shownRow(index());
    state.selectable = true;
    state.selected = content->selected;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList{}; }
  void doAction(const QString& actionName) override {
    if (actionName == pressAction() && view_ && view_->isEnabled() && view_->isVisible()) view_->activateRow(index());
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  int index() const { return view_ ? view_->indexOfRule(ruleID_) : -1; }
  const RuleRow::Content* content() const {
    const int at = index();
    return at < 0 ? nullptr : &view_->rows()[static_cast<std::size_t>(at)];
  }

  QPointer<RuleRowsView> view_;
  std::string ruleID_;
};

// The list: a child for every rule, the row widget where one shows the rule.
class RuleListAccessible final : public QAccessibleWidget {
 public:
  RuleListAccessible(QWidget* viewport, RuleRowsView* view) : QAccessibleWidget(viewport, QAccessible::List), view_(view) {}
  ~RuleListAccessible() override { dropItems(); }

  // Only the list itself is focused when it is: a viewport hands its focus on to its area.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.focused = QApplication::focusWidget() == widget();
    return state;
  }
  int childCount() const override { return view_ ? static_cast<int>(view_->rows().size()) : 0; }
  QAccessibleInterface* child(int index) const override {
    if (!view_ || index < 0 || index >= childCount()) return nullptr;
    if (RuleRow* row = view_->shownRow(index)) return QAccessible::queryAccessibleInterface(row);
    return itemFor(view_->rows()[static_cast<std::size_t>(index)].rule.id);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!view_ || !child) return -1;
    if (QObject* object = child->object()) return object->isWidgetType() ? view_->indexOfShownRow(static_cast<QWidget*>(object)) : -1;
    const auto* item = dynamic_cast<const RuleListItemAccessible*>(child);
    return item && item->view() == view_ ? view_->indexOfRule(item->ruleID()) : -1;
  }
  // The row drawn at the point (the toolkit's answer would ask every rule for its place).
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!view_) return nullptr;
    for (QWidget* at = widget()->childAt(widget()->mapFromGlobal(QPoint(x, y))); at; at = at->parentWidget()) {
      if (at->parentWidget() == widget()) return view_->indexOfShownRow(at) >= 0 ? QAccessible::queryAccessibleInterface(at) : nullptr;
    }
    return nullptr;
  }

 private:
  QAccessibleInterface* itemFor(const std::string& ruleID) const {
    if (generation_ != view_->rowsGeneration()) {
      generation_ = view_->rowsGeneration();
      // Items of rules no longer listed go; the others keep their object for a screen reader
      // that holds it.
      std::erase_if(items_, [this](const auto& item) {
        if (view_->indexOfRule(item.first) >= 0) return false;
        QAccessible::deleteAccessibleInterface(item.second);
        return true;
      });
    }
    if (const auto found = items_.find(ruleID); found != items_.end()) return QAccessible::accessibleInterface(found->second);
    auto* item = new RuleListItemAccessible(view_, ruleID);
    items_.emplace(ruleID, QAccessible::registerAccessibleInterface(item));
    return item;
  }
  void dropItems() const {
    for (const auto& item : items_) QAccessible::deleteAccessibleInterface(item.second);
    items_.clear();
  }

  QPointer<RuleRowsView> view_;
  mutable std::unordered_map<std::string, QAccessible::Id> items_;
  mutable std::uint64_t generation_ = 0;
};

QAccessibleInterface* ruleListAccessibleFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  auto* view = widget ? qobject_cast<RuleRowsView*>(widget->parentWidget()) : nullptr;
  return view && view->viewport() == widget ? new RuleListAccessible(widget, view) : nullptr;
}

}  // namespace

void installRuleListAccessibility() {
  static const bool installed = [] {
    // After the kit's factory, so this one is asked first.
    installNimbraAccessibility();
    QAccessible::installFactory(&ruleListAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace nimbra
