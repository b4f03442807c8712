// What a screen reader is told of captured text: the pieces around an offset and the conversion
// between characters and UTF-16 units. The input's first two bytes pick a position, the rest is
// the text as UTF-16 units (lone surrogates included). Every piece, counted from the pieces'
// starts or ends, lies inside the text, holds or borders its position, never splits a character,
// and offsets convert back and forth. At every position of the text, the word starts where the
// toolkit's own word moves (QTextLayout) put the caret, on one line and in a text of paragraphs,
// and a word counted from its end ends where a word's run of characters other than blanks does.
// Drawn in rows, the lines are the rows, one after another.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <QString>
#include <QTextLayout>

#include "ui/kit/accessibility/NimbraCharacterIndex.h"
#include "ui/kit/accessibility/NimbraTextBoundaries.h"

namespace {

using nimbra::NimbraTextBoundaries;

void check(bool holds) {
  if (!holds) std::abort();
}

bool splitsCharacter(const QString& text, int index) {
  return index > 0 && index < text.size() && text[index].isLowSurrogate() && text[index - 1].isHighSurrogate();
}

using Edge = NimbraTextBoundaries::Edge;
using LineBreaks = NimbraTextBoundaries::LineBreaks;
using Side = NimbraTextBoundaries::Side;

NimbraTextBoundaries::Span word(const QString& text, int position, Edge edge, LineBreaks breaks) {
  return NimbraTextBoundaries::span(text, position, QAccessible::WordBoundary, Side::at, edge, breaks);
}

// The word at each position of `text` (units [from, to) of the whole, a paragraph of its own or
// the whole line) runs to where QTextLayout's next word move from there goes.
void checkWordsAgainstTheToolkit(const QString& whole, int from, int to, LineBreaks breaks) {
  QTextLayout layout(whole.mid(from, to - from));
  for (int position = from; position < to; ++position) {
    const int next = from + layout.nextCursorPosition(position - from, QTextLayout::SkipWords);
    check(word(whole, position, Edge::start, breaks).end == next);
    // and from where its previous move from the next position goes
    check(word(whole, position, Edge::start, breaks).start ==
          std::max(from, from + layout.previousCursorPosition(position - from + 1, QTextLayout::SkipWords)));
  }
}

void checkWords(const QString& text) {
  const int length = static_cast<int>(text.size());
  if (length > NimbraTextBoundaries::kSearchReach) return;
  checkWordsAgainstTheToolkit(text, 0, length, LineBreaks::spaces);
  // Paragraphs end at "\n", "\r" and "\r\n"; the caret stops at both ends of each.
  for (int begin = 0; begin <= length;) {
    int end = begin;
    while (end < length && text[end] != u'\n' && text[end] != u'\r') ++end;
    checkWordsAgainstTheToolkit(text, begin, end, LineBreaks::paragraphs);
    if (end == length) break;
    const int next = end + (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n' ? 2 : 1);
    check(word(text, end, Edge::start, LineBreaks::paragraphs) == (NimbraTextBoundaries::Span{end, next}));
    begin = next;
  }
  // On one line, a word's end is the end of the blanks' complement in a word counted from its start.
  for (int position = 0; position <= length; ++position) {
    const auto ending = word(text, position, Edge::end, LineBreaks::spaces);
    check(ending.start < position || position == 0);
    check(position <= ending.end);
    for (const int end : {ending.start, ending.end}) {
      if (end == 0 || end == length) continue;
      const auto starting = word(text, end - 1, Edge::start, LineBreaks::spaces);
      int runEnd = starting.end;
      while (runEnd > starting.start && QChar::isSpace(static_cast<char32_t>(text[runEnd - 1].unicode()))) --runEnd;
      check(end == runEnd);
    }
  }
}

bool isLineBreak(QChar unit) {
  return unit == u'\n' || unit == u'\r' || unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator;
}

// The row that holds `position` when a widget draws each line in rows of `width` units (never
// splitting a character); at a line's end, its last row.
NimbraTextBoundaries::Span rowOf(const QString& text, int position, int width) {
  const int length = static_cast<int>(text.size());
  int start = position;
  while (start > 0 && !isLineBreak(text[start - 1])) --start;
  int end = position;
  while (end < length && !isLineBreak(text[end])) ++end;
  for (int rowStart = start;;) {
    int rowEnd = std::min(rowStart + width, end);
    if (splitsCharacter(text, rowEnd)) ++rowEnd;
    if (position < rowEnd || rowEnd >= end) return {rowStart, rowEnd};
    rowStart = rowEnd;
  }
}

// A text drawn in rows: its line pieces, counted from the starts or the ends, are a row each (with
// a line break at most), and they follow one another as the lines do.
void checkRows(const QString& text, int position, int width) {
  const int length = static_cast<int>(text.size());
  const NimbraTextBoundaries::Rows rows = [&text, width](int at) {
    return std::optional<NimbraTextBoundaries::Span>(rowOf(text, at, width));
  };
  for (const Edge edge : {Edge::start, Edge::end}) {
    const auto line = [&](Side side) {
      return NimbraTextBoundaries::span(text, position, QAccessible::LineBoundary, side, edge, LineBreaks::paragraphs, rows);
    };
    const auto at = line(Side::at);
    const auto before = line(Side::before);
    const auto after = line(Side::after);
    for (const auto& span : {at, before, after}) {
      check(0 <= span.start && span.start <= span.end && span.end <= length);
      check(!splitsCharacter(text, span.start) && !splitsCharacter(text, span.end));
      check(span.end - span.start <= width + 3);
    }
    check(at.start <= position && position <= at.end);
    check(at.start == 0 ? before == (NimbraTextBoundaries::Span{0, 0}) : before.end == at.start && before.start < at.start);
    check(at.end == length ? after == (NimbraTextBoundaries::Span{length, length}) : after.start == at.end && after.end > at.end);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  QString text;
  for (std::size_t i = 2; i + 1 < size; i += 2) text += QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const int length = static_cast<int>(text.size());
  int position = length == 0 ? 0 : (data[0] | (data[1] << 8)) % (length + 1);
  if (splitsCharacter(text, position)) --position;

  constexpr QAccessible::TextBoundaryType kTypes[] = {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                      QAccessible::SentenceBoundary, QAccessible::LineBoundary,
                                                      QAccessible::ParagraphBoundary, QAccessible::NoBoundary};
  for (const QAccessible::TextBoundaryType type : kTypes) {
    for (const Edge edge : {Edge::start, Edge::end}) {
      for (const LineBreaks breaks : {LineBreaks::spaces, LineBreaks::paragraphs}) {
        const auto at = NimbraTextBoundaries::span(text, position, type, Side::at, edge, breaks);
        const auto before = NimbraTextBoundaries::span(text, position, type, Side::before, edge, breaks);
        const auto after = NimbraTextBoundaries::span(text, position, type, Side::after, edge, breaks);
        for (const auto& span : {at, before, after}) {
          check(0 <= span.start && span.start <= span.end && span.end <= length);
          check(!splitsCharacter(text, span.start) && !splitsCharacter(text, span.end));
        }
        check(at.start <= position && position <= at.end);
        check(at.start < at.end || position == length || length == 0);
        check(before.end <= at.start && after.start >= at.end);
      }
    }
  }
  checkWords(text);
  checkRows(text, position, 1 + data[0] % 16);

  nimbra::NimbraCharacterIndex index;
  index.use(text);
  check(index.unitsBefore(index.count()) == length);
  const int characters = index.charactersBefore(position);
  check(index.unitsBefore(characters) == position);
  return 0;
}
