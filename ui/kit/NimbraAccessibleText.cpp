#include "ui/kit/NimbraAccessibleText.h"

#include <algorithm>

namespace nimbra {
namespace {

// The number of surrogate pairs in `text`: each is one character in two units.
int pairsIn(QStringView text) {
  int pairs = 0;
  const char16_t* units = text.utf16();
  for (qsizetype i = 1; i < text.size(); ++i)
    pairs += QChar::isLowSurrogate(units[i]) && QChar::isHighSurrogate(units[i - 1]) ? 1 : 0;
  return pairs;
}

}  // namespace

int NimbraAccessibleText::charactersIn(QStringView text) { return static_cast<int>(text.size()) - pairsIn(text); }

int NimbraAccessibleText::charactersBefore(QStringView text, int units) {
  units = std::clamp(units, 0, static_cast<int>(text.size()));
  // A position between the two halves of a pair counts as the pair's start.
  if (units > 0 && units < text.size() && QChar::isLowSurrogate(text[units].unicode()) &&
      QChar::isHighSurrogate(text[units - 1].unicode()))
    --units;
  return charactersIn(text.first(units));
}

int NimbraAccessibleText::unitsBefore(QStringView text, int characters) {
  const char16_t* units = text.utf16();
  const qsizetype size = text.size();
  qsizetype position = 0;
  for (int i = 0; i < characters && position < size; ++i) {
    const bool pair = position + 1 < size && QChar::isHighSurrogate(units[position]) &&
                      QChar::isLowSurrogate(units[position + 1]);
    position += pair ? 2 : 1;
  }
  return static_cast<int>(position);
}

int NimbraAccessibleText::characterCount() const { return charactersIn(unitText()); }

int NimbraAccessibleText::cursorPosition() const { return charactersBefore(unitText(), unitCursor()); }

void NimbraAccessibleText::setCursorPosition(int position) {
  const int units = unitsBefore(unitText(), std::max(0, position));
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
  const QString held = unitText();
  *startOffset = charactersBefore(held, begin);
  *endOffset = charactersBefore(held, end);
}

void NimbraAccessibleText::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void NimbraAccessibleText::removeSelection(int selectionIndex) {
  if (selectionIndex != 0 || selectionCount() == 0) return;
  const int cursor = unitCursor();
  selectUnits(cursor, cursor);
}

void NimbraAccessibleText::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  const QString held = unitText();
  const int count = charactersIn(held);
  // -1 stands for the text's end.
  if (endOffset < 0) endOffset = count;
  selectUnits(unitsBefore(held, std::clamp(startOffset, 0, count)), unitsBefore(held, std::clamp(endOffset, 0, count)));
}

QString NimbraAccessibleText::text(int startOffset, int endOffset) const {
  const QString held = unitText();
  const int count = charactersIn(held);
  if (endOffset < 0) endOffset = count;
  startOffset = std::clamp(startOffset, 0, count);
  endOffset = std::clamp(endOffset, startOffset, count);
  const int begin = unitsBefore(held, startOffset);
  return readUnits(held, begin, begin + unitsBefore(QStringView(held).sliced(begin), endOffset - startOffset));
}

QString NimbraAccessibleText::piece(int offset, QAccessible::TextBoundaryType boundaryType,
                                    NimbraTextBoundaries::Side side, int* startOffset, int* endOffset) const {
  const QString held = unitText();
  const int count = charactersIn(held);
  // -2 stands for the caret, -1 for the text's end.
  if (offset == -2) offset = charactersBefore(held, unitCursor());
  if (offset == -1) offset = count;
  if (offset < 0 || offset > count) {
    *startOffset = *endOffset = -1;
    return {};
  }
  const NimbraTextBoundaries::Span span = NimbraTextBoundaries::span(held, unitsBefore(held, offset), boundaryType, side);
  *startOffset = charactersBefore(held, span.start);
  *endOffset = *startOffset + charactersIn(QStringView(held).sliced(span.start, span.end - span.start));
  return readUnits(held, span.start, span.end);
}

QString NimbraAccessibleText::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                               int* startOffset, int* endOffset) const {
  return piece(offset, boundaryType, NimbraTextBoundaries::Side::before, startOffset, endOffset);
}

QString NimbraAccessibleText::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
  return piece(offset, boundaryType, NimbraTextBoundaries::Side::at, startOffset, endOffset);
}

QString NimbraAccessibleText::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const {
  return piece(offset, boundaryType, NimbraTextBoundaries::Side::after, startOffset, endOffset);
}

QRect NimbraAccessibleText::characterRect(int offset) const {
  const QString held = unitText();
  if (offset < 0 || offset > charactersIn(held)) return {};
  return unitRect(unitsBefore(held, offset));
}

int NimbraAccessibleText::offsetAtPoint(const QPoint& point) const {
  const int position = unitAt(point);
  return position < 0 ? -1 : charactersBefore(unitText(), position);
}

void NimbraAccessibleText::scrollToSubstring(int startIndex, int endIndex) {
  const QString held = unitText();
  const int count = charactersIn(held);
  showUnits(unitsBefore(held, std::clamp(startIndex, 0, count)), unitsBefore(held, std::clamp(endIndex, 0, count)));
}

// No run of the text differs from another: one run over all of it, the end included (a caret
// at the end asks there).
QString NimbraAccessibleText::attributes(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = characterCount();
  return {};
}

}  // namespace nimbra
