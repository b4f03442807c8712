#include "ui/kit/accessibility/NimbraAccessibleLineEdit.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QtMath>
#include <QLineEdit>
#include <QValidator>

namespace nimbra {

NimbraAccessibleLineEdit::NimbraAccessibleLineEdit(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {
  addControllingSignal(QStringLiteral("textChanged(const QString&)"));
  addControllingSignal(QStringLiteral("returnPressed()"));
}

QLineEdit* NimbraAccessibleLineEdit::edit() const { return static_cast<QLineEdit*>(widget()); }

void* NimbraAccessibleLineEdit::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString NimbraAccessibleLineEdit::text(QAccessible::Text kind) const {
  QString text;
  // A password's value is as long as it is, never what it is.
  if (kind == QAccessible::Value && edit()->echoMode() == QLineEdit::Normal) text = edit()->text();
  if (kind == QAccessible::Value && edit()->echoMode() != QLineEdit::Normal && edit()->echoMode() != QLineEdit::NoEcho)
    text = QString(edit()->text().size(), u'*');
  if (text.isEmpty()) text = QAccessibleWidget::text(kind);
  if (text.isEmpty() && kind == QAccessible::Description) text = edit()->placeholderText();
  return text;
}

void NimbraAccessibleLineEdit::setText(QAccessible::Text kind, const QString& text) {
  if (kind != QAccessible::Value) {
    QAccessibleWidget::setText(kind, text);
    return;
  }
  QString value = text;
  int position = 0;
  if (const QValidator* validator = edit()->validator();
      validator && validator->validate(value, position) != QValidator::Acceptable)
    return;
  edit()->setText(value);
}

QAccessible::State NimbraAccessibleLineEdit::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.editable = true;
  state.readOnly = edit()->isReadOnly();
  state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
  state.selectableText = true;
  return state;
}

// What the field shows: a password's placeholders, never its characters.
QString NimbraAccessibleLineEdit::unitText() const { return edit()->displayText(); }

int NimbraAccessibleLineEdit::unitCursor() const { return edit()->cursorPosition(); }

std::pair<int, int> NimbraAccessibleLineEdit::unitSelection() const {
  if (!edit()->hasSelectedText()) return {edit()->cursorPosition(), edit()->cursorPosition()};
  return {edit()->selectionStart(), edit()->selectionEnd()};
}

void NimbraAccessibleLineEdit::selectUnits(int anchor, int cursor) {
  if (anchor == cursor) {
    edit()->setCursorPosition(cursor);
  } else {
    edit()->setSelection(anchor, cursor - anchor);
  }
}

// The field scrolls its text and tells where its caret is drawn, not where another position is:
// a character's place is the caret's, moved by the width of the text between them, and it is as
// wide as all the caret steps over (an emoji sequence is drawn as one).
QRect NimbraAccessibleLineEdit::unitRect(int position) const {
  const QString shown = edit()->displayText();
  const int length = static_cast<int>(shown.size());
  position = std::clamp(position, 0, length);
  const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  // The caret's rectangle is the area repainted around the caret line, wider than it by the same
  // margin on both sides: its middle is where the caret stands.
  const qreal caretX = QRectF(caret).center().x();
  const QFontMetricsF metrics(edit()->font());
  const int cursor = std::clamp(edit()->cursorPosition(), 0, length);
  const qreal cursorAdvance = metrics.horizontalAdvance(shown.left(cursor));
  const auto xAt = [&](int units) { return caretX + metrics.horizontalAdvance(shown.left(units)) - cursorAdvance; };
  const qreal x = xAt(position);
  qreal width = 1;
  if (position < length) {
    const int end = NimbraTextBoundaries::span(shown, position, QAccessible::CharBoundary,
                                               NimbraTextBoundaries::Side::at).end;
    width = xAt(end) - x;
  }
  // Whole pixels from where the character starts to where the next one does, so that the
  // rectangles of neighbours meet without overlapping.
  const int left = qFloor(x);
  const QRect local(left, caret.y(), std::max(1, qFloor(x + width) - left), caret.height());
  return {edit()->mapToGlobal(local.topLeft()), local.size()};
}

int NimbraAccessibleLineEdit::unitAt(const QPoint& screenPoint) const {
  return edit()->cursorPositionAt(edit()->mapFromGlobal(screenPoint));
}

// The field shows a part by moving its caret over it, as the toolkit's interface does.
void NimbraAccessibleLineEdit::showUnits(int begin, int end) {
  edit()->setCursorPosition(end);
  edit()->setCursorPosition(begin);
}

std::pair<int, int> NimbraAccessibleLineEdit::units(int startOffset, int endOffset) const {
  NimbraCharacterIndex index;
  index.use(edit()->text());
  if (endOffset < 0) endOffset = index.count();
  startOffset = std::clamp(startOffset, 0, index.count());
  endOffset = std::clamp(endOffset, startOffset, index.count());
  return {index.unitsBefore(startOffset), index.unitsBefore(endOffset)};
}

void NimbraAccessibleLineEdit::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void NimbraAccessibleLineEdit::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void NimbraAccessibleLineEdit::replaceText(int startOffset, int endOffset, const QString& text) {
  if (edit()->isReadOnly()) return;
  const auto [begin, end] = units(startOffset, endOffset);
  edit()->setText(edit()->text().replace(begin, end - begin, text));
}

}  // namespace nimbra
