#pragma once

#include <QAccessibleWidget>

#include "ui/kit/accessibility/NimbraAccessibleText.h"

class QTextCursor;
class QTextDocument;

namespace nimbra {

// What assistive technology sees of a multi-line text editor (a QTextEdit or a QPlainTextEdit),
// in place of the toolkit's own interface: editable or read-only text with its name, value and
// states, its editing, and the kit's text interface, whose answers count characters.
class NimbraAccessibleTextEdit : public QAccessibleWidget,
                                 public NimbraAccessibleText,
                                 public QAccessibleEditableTextInterface {
 public:
  // `edit` is a QTextEdit or a QPlainTextEdit.
  explicit NimbraAccessibleTextEdit(QWidget* edit);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text kind, const QString& text) override;
  QAccessible::State state() const override;

  void deleteText(int startOffset, int endOffset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int startOffset, int endOffset, const QString& text) override;

 protected:
  QString unitText() const override;
  QString readUnits(const QString& text, int begin, int end) const override;
  int unitCursor() const override;
  std::pair<int, int> unitSelection() const override;
  void selectUnits(int anchor, int cursor) override;
  QRect unitRect(int position) const override;
  int unitAt(const QPoint& screenPoint) const override;
  void showUnits(int begin, int end) override;
  std::optional<NimbraTextBoundaries::Span> unitRow(int position) const override;
  NimbraTextBoundaries::LineBreaks lineBreaks() const override { return NimbraTextBoundaries::LineBreaks::paragraphs; }

 private:
  QTextDocument* document() const;
  QTextCursor textCursor() const;
  void setTextCursor(const QTextCursor& cursor);
  // Where `cursor` is drawn and which position a point shows, in the viewport's coordinates.
  QRect cursorRect(const QTextCursor& cursor) const;
  QTextCursor cursorForPosition(const QPoint& point) const;
  bool isReadOnly() const;
  QWidget* viewport() const;
};

}  // namespace nimbra
