#include "ui/kit/accessibility/NimbraAccessibleText.h"

#include <algorithm>

#include <QAccessibleInterface>

namespace nimbra {
QString NimbraAccessibleText::indexedText() const {
  QString held = unitText();
  index_.use(held);
  return held;
}

int NimbraAccessibleText::characterCount() const {
  indexedText();
  return index_.count();
}

int NimbraAccessibleText::cursorPosition() const {
  indexedText();
  return index_.charactersBefore(unitCursor());
}

void NimbraAccessibleText::setCursorPosition(int position) {
  indexedText();
  const int units = index_.unitsBefore(std::max(0, position));
  selectUnits(units, units);
}

int NimbraAccessibleText::selectionCount() const {
  const auto [begin, end] = unitSelection();
  return end > begin ? 1 : 0;
}

void NimbraAccessibleText::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  const auto [begin, end] = unitSelection();
  if (selectionIndex != 0 || end <= begin) return;
  indexedText();
  *startOffset = index_.charactersBefore(begin);
  *endOffset = index_.charactersBefore(end);
}

void NimbraAccessibleText::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void NimbraAccessibleText::removeSelection(int selectionIndex) {
  if (selectionIndex != 0 || selectionCount() == 0) return;
  const int cursor = unitCursor();
  selectUnits(cursor, cursor);
}

void NimbraAccessibleText::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  indexedText();
  // -1 stands for the text's end.
  if (endOffset < 0) endOffset = index_.count();
  selectUnits(index_.unitsBefore(startOffset), index_.unitsBefore(endOffset));
}

QString NimbraAccessibleText::text(int startOffset, int endOffset) const {
  const QString held = indexedText();
  const int count = index_.count();
  if (endOffset < 0) endOffset = count;
  startOffset = std::clamp(startOffset, 0, count);
  endOffset = std::clamp(endOffset, startOffset, count);
  return readUnits(held, index_.unitsBefore(startOffset), index_.unitsBefore(endOffset));
}

QString NimbraAccessibleText::piece(int offset, QAccessible::TextBoundaryType type, NimbraTextBoundaries::Side side,
                                    NimbraTextBoundaries::Edge edge, int* startOffset, int* endOffset) const {
  const QString held = indexedText();
  const int count = index_.count();
  if (offset == -2) offset = index_.charactersBefore(unitCursor());
  if (offset == -1) offset = count;
  if (offset < 0 || offset > count) {
    *startOffset = *endOffset = -1;
    return {};
  }
  NimbraTextBoundaries::Rows rows;
  if (type == QAccessible::LineBoundary) rows = [this](int position) { return unitRow(position); };
  const NimbraTextBoundaries::Span span =
      NimbraTextBoundaries::span(held, index_.unitsBefore(offset), type, side, edge, lineBreaks(), rows);
  *startOffset = index_.charactersBefore(span.start);
  *endOffset = index_.charactersBefore(span.end);
  return readUnits(held, span.start, span.end);
}

QString NimbraAccessibleText::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                               int* startOffset, int* endOffset) const {
  return piece(offset, boundaryType, NimbraTextBoundaries::Side::before, NimbraTextBoundaries::Edge::start, startOffset,
               endOffset);
}

QString NimbraAccessibleText::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
  return piece(offset, boundaryType, NimbraTextBoundaries::Side::at, NimbraTextBoundaries::Edge::start, startOffset,
               endOffset);
}

QString NimbraAccessibleText::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const {
  return piece(offset, boundaryType, NimbraTextBoundaries::Side::after, NimbraTextBoundaries::Edge::start, startOffset,
               endOffset);
}

// A character drawn as part of a sequence (the joiner and the laptop of 👩‍💻) is where the sequence is.
QRect NimbraAccessibleText::characterRect(int offset) const {
  const QString held = indexedText();
  if (offset < 0 || offset > index_.count()) return {};
  int units = index_.unitsBefore(offset);
  if (units < held.size())
    units = NimbraTextBoundaries::span(held, units, QAccessible::CharBoundary, NimbraTextBoundaries::Side::at).start;
  return unitRect(units);
}

// The widget tells the caret position nearest the point, between two characters: the character
// under the point is the one that starts there or the one that ends there, whichever is drawn
// where the point is. The toolkit's hit test can be a character or two off beside a sequence it
// draws from a fallback font (a point inside 👩‍💻 found the position after the space that follows
// it), so the characters further on either side are looked at too, nearest first. A point beside
// the text (past the end of a line, in a margin) is over none.
int NimbraAccessibleText::offsetAtPoint(const QPoint& point) const {
  constexpr int kCharactersAround = 3;
  const int nearest = unitAt(point);
  if (nearest < 0) return -1;
  const QString held = indexedText();
  const int length = static_cast<int>(held.size());
  int ahead = std::clamp(nearest, 0, length);
  int behind = ahead;
  for (int step = 0; step < kCharactersAround && (ahead < length || behind > 0); ++step) {
    if (ahead < length) {
      const auto character = NimbraTextBoundaries::span(held, ahead, QAccessible::CharBoundary, NimbraTextBoundaries::Side::at);
      if (unitRect(character.start).contains(point)) return index_.charactersBefore(character.start);
      ahead = character.end;
    }
    if (behind > 0) {
      const auto character = NimbraTextBoundaries::span(held, behind, QAccessible::CharBoundary, NimbraTextBoundaries::Side::before);
      if (unitRect(character.start).contains(point)) return index_.charactersBefore(character.start);
      behind = character.start;
    }
  }
  return -1;
}

void NimbraAccessibleText::scrollToSubstring(int startIndex, int endIndex) {
  indexedText();
  showUnits(index_.unitsBefore(startIndex), index_.unitsBefore(endIndex));
}

// No run of the text differs from another: one run over all of it, the end included (a caret
// at the end asks there).
QString NimbraAccessibleText::attributes(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = characterCount();
  return {};
}

// A change leaves the units before its position as they were, so they make the same characters
// in the text before the change and after it, whichever of the two the widget shows when it tells
// (a field shows its text as it was before the key until the key's changes are done).
QAccessibleEvent* NimbraAccessibleText::inCharacters(QAccessibleEvent* event, std::unique_ptr<QAccessibleEvent>& made) {
  indexedText();
  const auto characters = [this](int units) { return index_.charactersBefore(units); };
  switch (event->type()) {
    case QAccessible::TextCaretMoved: {
      auto* caret = static_cast<QAccessibleTextCursorEvent*>(event);
      caret->setCursorPosition(characters(caret->cursorPosition()));
      return event;
    }
    case QAccessible::TextSelectionChanged: {
      auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
      selection->setSelection(characters(selection->selectionStart()), characters(selection->selectionEnd()));
      selection->setCursorPosition(characters(selection->cursorPosition()));
      return event;
    }
    case QAccessible::TextInserted: {
      const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
      const int position = characters(inserted->changePosition());
      if (position == inserted->changePosition()) return event;
      made = std::make_unique<QAccessibleTextInsertEvent>(event->accessibleInterface(), position,
                                                          inserted->textInserted());
      return made.get();
    }
    case QAccessible::TextUpdated: {
      const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
      const int position = characters(updated->changePosition());
      if (position == updated->changePosition()) return event;
      made = std::make_unique<QAccessibleTextUpdateEvent>(event->accessibleInterface(), position,
                                                          updated->textRemoved(), updated->textInserted());
      return made.get();
    }
    case QAccessible::TextRemoved:
      break;
    default:
      return event;
  }
  const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
  const int units = removed->changePosition();
  QString text = removed->textRemoved();
  // A field takes a character outside the BMP out one unit at a time, each with its own event:
  // Backspace the low half and then the high half before it, Delete the high half and then the
  // low half that takes its place. The first half waits; the second sends the whole character.
  if (text.size() == 1 && text[0].isSurrogate()) {
    const bool completes =
        removedHalf_.size() == 1 &&
        (text[0].isHighSurrogate() ? removedHalf_[0].isLowSurrogate() && units == removedHalfAt_ - 1
                                   : removedHalf_[0].isHighSurrogate() && units == removedHalfAt_);
    if (!completes) {
      removedHalf_ = text;
      removedHalfAt_ = units;
      return nullptr;
    }
    text = text[0].isHighSurrogate() ? text + removedHalf_ : removedHalf_ + text;
  }
  removedHalf_.clear();
  const int position = characters(units);
  if (position == units && text == removed->textRemoved()) return event;
  made = std::make_unique<QAccessibleTextRemoveEvent>(event->accessibleInterface(), position, text);
  return made.get();
}

}  // namespace nimbra
