#include "ui/kit/accessibility/NimbraAccessiblePicker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra {

NimbraAccessiblePicker::NimbraAccessiblePicker(QComboBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {
  addControllingSignal(QStringLiteral("activated(int)"));
}

QComboBox* NimbraAccessiblePicker::picker() const { return static_cast<QComboBox*>(widget()); }

void* NimbraAccessiblePicker::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString NimbraAccessiblePicker::chosenText() const {
  return picker()->isEditable() && picker()->lineEdit() ? picker()->lineEdit()->text() : picker()->currentText();
}

QString NimbraAccessiblePicker::text(QAccessible::Text kind) const {
  if (kind == QAccessible::Value) return chosenText();
  // The name is the label's (the widget's own rule, which reads a buddy label too), never the
  // value: a picker without a label is nameless and the window checks catch it.
  return QAccessibleWidget::text(kind);
}

QAccessible::State NimbraAccessiblePicker::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.hasPopup = true;
  state.expandable = true;
  state.expanded = picker()->view()->isVisible();
  state.collapsed = !state.expanded;
  state.editable = picker()->isEditable();
  addNimbraAccessibleStates(picker(), state);
  return state;
}

QList<QWidget*> NimbraAccessiblePicker::childWidgets() const {
  // The list is there while closed too (the picker builds it when first asked), so a screen
  // reader can read the choices before opening it.
  QList<QWidget*> children{picker()->view()};
  if (picker()->isEditable() && picker()->lineEdit()) children << picker()->lineEdit();
  return children;
}

int NimbraAccessiblePicker::childCount() const { return static_cast<int>(childWidgets().size()); }

QAccessibleInterface* NimbraAccessiblePicker::child(int index) const {
  const QList<QWidget*> children = childWidgets();
  if (index < 0 || index >= children.size()) return nullptr;
  return QAccessible::queryAccessibleInterface(children[index]);
}

int NimbraAccessiblePicker::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  return static_cast<int>(childWidgets().indexOf(qobject_cast<QWidget*>(child->object())));
}

QStringList NimbraAccessiblePicker::actionNames() const {
  QStringList names;
  if (picker()->isEnabled() && picker()->isVisible()) names << showMenuAction() << pressAction();
  names << QAccessibleWidget::actionNames();
  return names;
}

void NimbraAccessiblePicker::doAction(const QString& actionName) {
  if (actionName != showMenuAction() && actionName != pressAction()) {
    QAccessibleWidget::doAction(actionName);
    return;
  }
  if (!picker()->isEnabled() || !picker()->isVisible()) return;
  if (picker()->view()->isVisible()) {
    picker()->hidePopup();
  } else {
    picker()->showPopup();
  }
}

// The text is drawn inside the picker's frame; the whole frame stands for each character.
QRect NimbraAccessiblePicker::unitRect(int position) const {
  if (position < 0 || position >= chosenText().size()) return {};
  return rect();
}

}  // namespace nimbra
