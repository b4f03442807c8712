#pragma once

#include <QAccessibleWidget>

#include "ui/kit/accessibility/NimbraAccessibleText.h"

class QComboBox;

namespace nimbra {

// What assistive technology sees of a pop-up picker: a combo box named by its label (the
// accessible name, else the label that has it as buddy) whose value is the chosen item. The
// toolkit's own interface names it by its value on this platform, so "默认操作" could not be
// found. The chosen item is also the picker's text, read-only: the desktop's bus carries no
// value for a combo box, and a screen reader reads a closed picker's choice from its text.
// Its actions open and close the list, as a click does; only a choice in the list changes the
// value.
class NimbraAccessiblePicker : public QAccessibleWidget, public NimbraAccessibleText {
 public:
  explicit NimbraAccessiblePicker(QComboBox* picker);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QString text(QAccessible::Text kind) const override;
  QAccessible::State state() const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 protected:
  // The chosen item as text: nothing to select, no caret to move.
  QString unitText() const override { return chosenText(); }
  int unitCursor() const override { return 0; }
  std::pair<int, int> unitSelection() const override { return {0, 0}; }
  void selectUnits(int, int) override {}
  QRect unitRect(int position) const override;
  int unitAt(const QPoint&) const override { return -1; }

 private:
  QComboBox* picker() const;
  QString chosenText() const;
  // The list of the pop-up, then the text field of an editable picker.
  QList<QWidget*> childWidgets() const;
};

}  // namespace nimbra
