#pragma once

#include <QAccessibleWidget>

class QComboBox;

namespace nimbra {

// What assistive technology sees of a pop-up picker: a combo box named by its label (the
// accessible name, else the label that has it as buddy) whose value is the chosen item. The
// toolkit's own interface names it by its value on this platform, so "默认操作" could not be
// found. The chosen item is also the picker's text, read-only: the desktop's bus carries no
// value for a combo box, and a screen reader reads a closed picker's choice from its text.
// Its actions open and close the list, as a click does; only a choice in the list changes the
// value.
class NimbraAccessiblePicker : public QAccessibleWidget, public QAccessibleTextInterface {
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

  // The chosen item as text: nothing to select, no caret to move.
  QString text(int startOffset, int endOffset) const override;
  int characterCount() const override;
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

 private:
  QComboBox* picker() const;
  QString chosenText() const;
  // The list of the pop-up, then the text field of an editable picker.
  QList<QWidget*> childWidgets() const;
};

}  // namespace nimbra
