#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include "platform/UserDefaults.h"

namespace nimbra::test {

// The two ways a user acts on a control that must come to the same: the mouse, and the action a
// screen reader offers (Toggle, Press, or ShowMenu for a picker).
enum class ControlOperation { click, accessibleAction };
inline constexpr ControlOperation kControlOperations[] = {ControlOperation::click, ControlOperation::accessibleAction};

inline void operate(QWidget* control, ControlOperation operation) {
  if (operation == ControlOperation::click) {
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    return;
  }
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
  QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
  if (!actions) return;
  const QStringList names = actions->actionNames();
  for (const QString& action : {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction(),
                                QAccessibleActionInterface::showMenuAction()}) {
    if (names.contains(action)) {
      actions->doAction(action);
      return;
    }
  }
}

// What a page shows before a control is acted on and after each way of acting on it.
struct ControlOutcomes {
  bool found = false;  // the control was there and shown, both times
  std::string before;
  std::string afterClick;
  std::string afterAccessibleAction;
};

// Acts on a control once by each way, each time on a page made anew by `freshPage`: finds the
// control with `find`, operates it, lets the user go on with `then` (a choice in a list that
// opened; may be empty), and reads the page with `state`.
inline ControlOutcomes operateBothWays(const std::function<void()>& freshPage, const std::function<QWidget*()>& find,
                                       const std::function<void()>& then, const std::function<std::string()>& state) {
  ControlOutcomes outcomes;
  outcomes.found = true;
  for (const auto operation : kControlOperations) {
    freshPage();
    QCoreApplication::processEvents();
    outcomes.before = state();
    QWidget* control = find();
    if (!control || !control->isVisible()) {
      outcomes.found = false;
      return outcomes;
    }
    operate(control, operation);
    if (then) then();
    QCoreApplication::processEvents();
    (operation == ControlOperation::click ? outcomes.afterClick : outcomes.afterAccessibleAction) = state();
  }
  return outcomes;
}

// Picks `text` in the open list of a picker the way the keyboard does: the item becomes current
// in the list, and Return chooses it. False when the list is not open or has no such item.
inline bool chooseInOpenList(QComboBox* picker, const QString& text) {
  auto* list = picker->findChild<QAbstractItemView*>();
  const int row = picker->findText(text);
  if (!list || !list->isVisible() || row < 0) return false;
  list->setCurrentIndex(list->model()->index(row, picker->modelColumn(), picker->rootModelIndex()));
  QTest::keyClick(list, Qt::Key_Return);
  return true;
}

// The first interface under `root` in the accessibility tree (as a screen reader walks it, not
// the widget tree) named `name`.
inline QAccessibleInterface* findAccessible(QAccessibleInterface* root, const QString& name) {
  if (!root) return nullptr;
  if (root->text(QAccessible::Name) == name) return root;
  for (int i = 0; i < root->childCount(); ++i)
    if (QAccessibleInterface* found = findAccessible(root->child(i), name)) return found;
  return nullptr;
}

// The vertical positions of every scroll area `widget` sits in, innermost first.
inline std::vector<int> scrollPositions(QWidget* widget) {
  std::vector<int> positions;
  for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent)) positions.push_back(area->verticalScrollBar()->value());
  return positions;
}

// Scrolls every scroll area `widget` sits in back to the top.
inline void scrollToTop(QWidget* widget) {
  for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent)) area->verticalScrollBar()->setValue(0);
}

// What the standard settings store holds in its file once every change made so far is written
// (the window's changes are written off its thread).
inline std::string storedSettingsFile() {
  UserDefaults::standard().flush();
  std::ifstream file(UserDefaults::standard().filePath());
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace nimbra::test
