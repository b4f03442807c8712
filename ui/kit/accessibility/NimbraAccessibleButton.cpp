#include "ui/kit/accessibility/NimbraAccessibleButton.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>

#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra {
namespace {

// The label as the toolkit's style draws it: mnemonic markers dropped, a doubled one kept as a
// single "&".
QString withoutMnemonic(const QString& text) {
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') ++i;
    if (i < text.size()) plain += text[i];
  }
  return plain;
}

bool isOneOfAGroup(const QAbstractButton* button) {
  if (button->autoExclusive()) return true;
  const QButtonGroup* group = button->group();
  return group && group->exclusive();
}

// What the button shows, read aloud as it is shown.
QString shownLabel(const QAbstractButton* button) {
  return nimbraButtonShowsMnemonic(button) ? withoutMnemonic(button->text()) : button->text();
}

// The keys that press the button. The toolkit takes the character after a "&" in any button's
// label for a mnemonic and registers Alt with it as the button's shortcut, also on a button that
// draws its label as it is and has no mnemonic (NimbraButtonKeys lets no such chord press it).
QKeySequence pressingKeys(const QAbstractButton* button) {
  const QKeySequence shortcut = button->shortcut();
  if (!nimbraButtonShowsMnemonic(button) && shortcut == QKeySequence::mnemonic(button->text())) return {};
  return shortcut;
}

}  // namespace

bool nimbraButtonShowsMnemonic(const QAbstractButton* button) {
  // The window's own buttons derive from the abstract button and paint themselves; every button
  // class of the toolkit's below them draws its label with the style.
  for (const QMetaObject* meta = button->metaObject(); meta && meta != &QAbstractButton::staticMetaObject;
       meta = meta->superClass()) {
    if (meta->className()[0] == 'Q') return true;
  }
  return false;
}

NimbraAccessibleButton::NimbraAccessibleButton(QAbstractButton* button) : QAccessibleWidget(button) {
  addControllingSignal(QStringLiteral("clicked(bool)"));
}

QAbstractButton* NimbraAccessibleButton::button() const { return static_cast<QAbstractButton*>(widget()); }

QAccessible::Role NimbraAccessibleButton::role() const {
  const QAbstractButton* button = this->button();
  if (const auto role = nimbraAccessibleRole(button)) return *role;
  if (!button->isCheckable()) return QAccessible::Button;
  return isOneOfAGroup(button) ? QAccessible::RadioButton : QAccessible::CheckBox;
}

QAccessible::State NimbraAccessibleButton::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  const QAbstractButton* button = this->button();
  state.checkable = button->isCheckable();
  state.checked = button->isChecked();
  if (const auto* box = qobject_cast<const QCheckBox*>(button); box && box->checkState() == Qt::PartiallyChecked)
    state.checkStateMixed = true;
  state.pressed = button->isDown();
  if (const auto* push = qobject_cast<const QPushButton*>(button); push && push->isDefault()) state.defaultButton = true;
  addNimbraAccessibleStates(button, state);
  // An item of a chosen-one group (a tab that stays down while its page shows) is selected, not
  // checked: a screen reader would announce a box that was ticked.
  if (state.selectable) state.checkable = state.checked = false;
  return state;
}

QString NimbraAccessibleButton::text(QAccessible::Text kind) const {
  QString text;
  switch (kind) {
    case QAccessible::Name:
      text = widget()->accessibleName();
      if (text.isEmpty()) text = shownLabel(button());
      break;
    case QAccessible::Accelerator:
      if (const QKeySequence keys = pressingKeys(button()); !keys.isEmpty()) {
        text = keys.toString(QKeySequence::NativeText);
      } else if (nimbraButtonShowsMnemonic(button())) {
        text = QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
      }
      break;
    default:
      break;
  }
  return text.isEmpty() ? QAccessibleWidget::text(kind) : text;
}

bool NimbraAccessibleButton::acceptsActions() const { return button()->isEnabled() && button()->isVisible(); }

QStringList NimbraAccessibleButton::actionNames() const {
  QStringList names;
  // An item of a chosen-one group is pressed to be chosen, not toggled.
  if (acceptsActions()) names << (button()->isCheckable() && !state().selectable ? toggleAction() : pressAction());
  names << QAccessibleWidget::actionNames();
  return names;
}

void NimbraAccessibleButton::doAction(const QString& actionName) {
  if (actionName != pressAction() && actionName != toggleAction()) {
    QAccessibleWidget::doAction(actionName);
    return;
  }
  if (!acceptsActions()) return;
  // The click path: the check state moves as it does under the mouse, then the handlers run.
  button()->click();
}

QStringList NimbraAccessibleButton::keyBindingsForAction(const QString& actionName) const {
  const bool presses = actionName == pressAction() || actionName == toggleAction();
  if (const QKeySequence keys = pressingKeys(button()); presses && !keys.isEmpty())
    return {keys.toString(QKeySequence::NativeText)};
  return QAccessibleWidget::keyBindingsForAction(actionName);
}

}  // namespace nimbra
