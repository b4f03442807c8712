#pragma once

#include <QAccessibleWidget>

#include "ui/kit/accessibility/NimbraAccessibleText.h"

class QLineEdit;

namespace nimbra {

// What assistive technology sees of a text field, in place of the toolkit's own interface: the
// same editable text with its name, description (the placeholder when it has none), value,
// states and editing, and the kit's text interface, whose answers come back and count characters.
class NimbraAccessibleLineEdit : public QAccessibleWidget,
                                 public NimbraAccessibleText,
                                 public QAccessibleEditableTextInterface {
 public:
  explicit NimbraAccessibleLineEdit(QLineEdit* edit);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text kind, const QString& text) override;
  QAccessible::State state() const override;

  void deleteText(int startOffset, int endOffset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int startOffset, int endOffset, const QString& text) override;

 protected:
  QString unitText() const override;
  int unitCursor() const override;
  std::pair<int, int> unitSelection() const override;
  void selectUnits(int anchor, int cursor) override;
  QRect unitRect(int position) const override;
  int unitAt(const QPoint& screenPoint) const override;
  void showUnits(int begin, int end) override;

 private:
  QLineEdit* edit() const;
  // The characters [startOffset, endOffset) of the field's text as UTF-16 positions.
  std::pair<int, int> units(int startOffset, int endOffset) const;
};

}  // namespace nimbra
