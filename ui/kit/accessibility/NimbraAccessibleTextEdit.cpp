#include "ui/kit/accessibility/NimbraAccessibleTextEdit.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextEdit>

namespace nimbra {

NimbraAccessibleTextEdit::NimbraAccessibleTextEdit(QWidget* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

void* NimbraAccessibleTextEdit::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

// The two editors share no base that has these.
QTextDocument* NimbraAccessibleTextEdit::document() const {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget())) return plain->document();
  return static_cast<QTextEdit*>(widget())->document();
}
QTextCursor NimbraAccessibleTextEdit::textCursor() const {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget())) return plain->textCursor();
  return static_cast<QTextEdit*>(widget())->textCursor();
}
void NimbraAccessibleTextEdit::setTextCursor(const QTextCursor& cursor) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget())) return plain->setTextCursor(cursor);
  static_cast<QTextEdit*>(widget())->setTextCursor(cursor);
}
QRect NimbraAccessibleTextEdit::cursorRect(const QTextCursor& cursor) const {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget())) return plain->cursorRect(cursor);
  return static_cast<QTextEdit*>(widget())->cursorRect(cursor);
}
QTextCursor NimbraAccessibleTextEdit::cursorForPosition(const QPoint& point) const {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget())) return plain->cursorForPosition(point);
  return static_cast<QTextEdit*>(widget())->cursorForPosition(point);
}
bool NimbraAccessibleTextEdit::isReadOnly() const {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget())) return plain->isReadOnly();
  return static_cast<QTextEdit*>(widget())->isReadOnly();
}
QWidget* NimbraAccessibleTextEdit::viewport() const { return static_cast<QAbstractScrollArea*>(widget())->viewport(); }

QString NimbraAccessibleTextEdit::text(QAccessible::Text kind) const {
  if (kind == QAccessible::Value) return document()->toPlainText();
  return QAccessibleWidget::text(kind);
}

void NimbraAccessibleTextEdit::setText(QAccessible::Text kind, const QString& text) {
  if (kind != QAccessible::Value) {
    QAccessibleWidget::setText(kind, text);
    return;
  }
  if (!isReadOnly()) document()->setPlainText(text);
}

QAccessible::State NimbraAccessibleTextEdit::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.multiLine = true;
  state.selectableText = true;
  state.readOnly = isReadOnly();
  state.editable = !isReadOnly();
  return state;
}

// The plain text has one unit for each position of the document (a paragraph's end is a line
// break), so its positions are the editor's. A line break inside a paragraph (Shift+Enter) is kept
// as the separator it is, which the caret goes over by word as over a blank, where it stops at a
// paragraph's end; it is read as the line break the plain text has there.
QString NimbraAccessibleTextEdit::unitText() const {
  QString text = document()->toRawText();
  for (QChar& unit : text) {
    switch (unit.unicode()) {
      case 0xFDD0:  // the start and end of a frame (a table's cell)
      case 0xFDD1:
      case QChar::ParagraphSeparator: unit = u'\n'; break;
      case QChar::Nbsp: unit = u' '; break;
      default: break;
    }
  }
  return text;
}

QString NimbraAccessibleTextEdit::readUnits(const QString& text, int begin, int end) const {
  return text.mid(begin, end - begin).replace(QChar::LineSeparator, u'\n');
}

int NimbraAccessibleTextEdit::unitCursor() const { return textCursor().position(); }

std::pair<int, int> NimbraAccessibleTextEdit::unitSelection() const {
  const QTextCursor cursor = textCursor();
  return {cursor.selectionStart(), cursor.selectionEnd()};
}

void NimbraAccessibleTextEdit::selectUnits(int anchor, int cursor) {
  QTextCursor moved(document());
  moved.setPosition(anchor);
  moved.setPosition(cursor, QTextCursor::KeepAnchor);
  setTextCursor(moved);
}

QRect NimbraAccessibleTextEdit::unitRect(int position) const {
  QTextCursor cursor(document());
  cursor.setPosition(std::clamp(position, 0, document()->characterCount() - 1));
  const QRect caret = cursorRect(cursor);
  // The character reaches to where the caret after it would stand on the same line (after the
  // last character of a wrapped line, the caret stands on the next line), in the direction of
  // its text.
  int left = caret.left();
  int width = 1;
  const QTextBlock block = cursor.block();
  const QTextLayout* layout = block.layout();
  const int inBlock = cursor.position() - block.position();
  if (layout && inBlock < block.length() - 1) {
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (line.isValid()) {
      // In whole pixels as the caret's place is, so that neighbours meet without overlapping.
      const int advance = qRound(line.cursorToX(layout->nextCursorPosition(inBlock))) - qRound(line.cursorToX(inBlock));
      width = std::max(1, std::abs(advance));
      if (advance < 0) left -= width;
    }
  }
  const QRect local(QPoint(left, caret.top()), QSize(width, caret.height()));
  return {viewport()->mapToGlobal(local.topLeft()), local.size()};
}

int NimbraAccessibleTextEdit::unitAt(const QPoint& screenPoint) const {
  return cursorForPosition(viewport()->mapFromGlobal(screenPoint)).position();
}

// The editor's positions are the document's: a row is a line of its paragraph's layout, laid out
// first when the editor has not come to it yet.
std::optional<NimbraTextBoundaries::Span> NimbraAccessibleTextEdit::unitRow(int position) const {
  QTextDocument* text = document();
  const QTextBlock block = text->findBlock(position);
  if (!block.isValid() || !text->documentLayout()) return std::nullopt;
  text->documentLayout()->blockBoundingRect(block);
  const QTextLayout* layout = block.layout();
  if (!layout) return std::nullopt;
  // The block's length counts its paragraph's end.
  return NimbraTextBoundaries::rowOfLayout(*layout, block.position(), block.length() - 1, position);
}

// Scrolls the part into view without moving the caret.
void NimbraAccessibleTextEdit::showUnits(int begin, int) {
  const QRect target = unitRect(begin);
  const QRect shown(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
  auto* area = static_cast<QAbstractScrollArea*>(widget());
  if (target.top() < shown.top() || target.bottom() > shown.bottom())
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + target.top() - shown.top());
  if (target.left() < shown.left() || target.right() > shown.right())
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() + target.left() - shown.left());
}

void NimbraAccessibleTextEdit::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void NimbraAccessibleTextEdit::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void NimbraAccessibleTextEdit::replaceText(int startOffset, int endOffset, const QString& text) {
  if (isReadOnly()) return;
  NimbraCharacterIndex index;
  index.use(unitText());
  if (endOffset < 0) endOffset = index.count();
  startOffset = std::clamp(startOffset, 0, index.count());
  endOffset = std::clamp(endOffset, startOffset, index.count());
  QTextCursor cursor(document());
  cursor.setPosition(index.unitsBefore(startOffset));
  cursor.setPosition(index.unitsBefore(endOffset), QTextCursor::KeepAnchor);
  cursor.insertText(text);
}

}  // namespace nimbra
