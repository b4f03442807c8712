#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace nimbra {

// What assistive technology sees of any button in the window: a push button, a check box (a
// switch or any other control that stays on) or a radio button (a segment of a group where one
// is chosen), with its label as name and its checked and pressed states as they stand. Its Press
// and Toggle actions run the button's click, the same path as a mouse click or the space bar,
// so the control's handler decides what happens (a confirmation first, a refusal, a change
// given back); a disabled or hidden button refuses them. The toolkit's own interface toggles the
// checked state directly and reports it even when no handler ran. A button that setNimbraAccessible
// gave another role (a page tab, a list item) reads in that role, with its selected state.
// Its name is its label as the screen shows it: the window's own buttons draw a "&" as it is.
class NimbraAccessibleButton : public QAccessibleWidget {
 public:
  explicit NimbraAccessibleButton(QAbstractButton* button);

  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text kind) const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString& actionName) const override;

 private:
  QAbstractButton* button() const;
  bool acceptsActions() const;
};

// Whether the toolkit draws the button's label, taking a "&" in it for the mark of a mnemonic
// (its push buttons, check boxes, radio and tool buttons, in its dialogs); the window's own
// buttons paint their label as it is, "&" included.
bool nimbraButtonShowsMnemonic(const QAbstractButton* button);

}  // namespace nimbra
