#pragma once

#include <QAccessibleWidget>

class QComboBox;

namespace nimbra {

// What assistive technology sees of a pop-up picker: a combo box named by its label (the
// accessible name, else the label that has it as buddy) whose value is the chosen item. The
// toolkit's own interface names it by its value on this platform, so "默认操作" could not be
// found. Its actions open and close the list, as a click does; only a choice in the list
// changes the value.
class NimbraAccessiblePicker : public QAccessibleWidget {
 public:
  explicit NimbraAccessiblePicker(QComboBox* picker);

  QString text(QAccessible::Text kind) const override;
  QAccessible::State state() const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 private:
  QComboBox* picker() const;
  // The list of the pop-up, then the text field of an editable picker.
  QList<QWidget*> childWidgets() const;
};

}  // namespace nimbra
