#include "ui/kit/accessibility/NimbraTextBoundaries.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <array>
#include <memory>

#include <QTextLayout>

namespace nimbra {
namespace {

using Span = NimbraTextBoundaries::Span;
using Side = NimbraTextBoundaries::Side;
using Edge = NimbraTextBoundaries::Edge;
using LineBreaks = NimbraTextBoundaries::LineBreaks;

struct BreakIteratorClose {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using BreakIteratorHandle = std::unique_ptr<UBreakIterator, BreakIteratorClose>;

bool isHighSurrogate(QStringView text, int index) {
  return index >= 0 && index < text.size() && QChar::isHighSurrogate(text[index].unicode());
}
bool isLowSurrogate(QStringView text, int index) {
  return index >= 0 && index < text.size() && QChar::isLowSurrogate(text[index].unicode());
}
// Whether `index` falls between the two halves of one character.
bool splitsCharacter(QStringView text, int index) { return isLowSurrogate(text, index) && isHighSurrogate(text, index - 1); }

// ICU's boundaries of one kind over one text, for the length of one question. Opening an
// iterator reads its rules, so each kind is opened once per thread and pointed at each text in
// turn; the text is aliased, not copied, and let go of when the question is answered. Should ICU
// fail, every character is a piece of its own.
class Breaks {
 public:
  Breaks(UBreakIteratorType type, QStringView text) : text_(text), length_(static_cast<int>(text.size())) {
    thread_local std::array<BreakIteratorHandle, UBRK_SENTENCE + 1> iterators;
    BreakIteratorHandle& slot = iterators.at(static_cast<std::size_t>(type));
    UErrorCode status = U_ZERO_ERROR;
    if (!slot) slot.reset(ubrk_open(type, "", nullptr, 0, &status));
    if (U_FAILURE(status)) slot.reset();
    if (!slot) return;
    status = U_ZERO_ERROR;
    ubrk_setText(slot.get(), reinterpret_cast<const UChar*>(text.utf16()), length_, &status);
    if (U_SUCCESS(status)) iterator_ = slot.get();
  }
  ~Breaks() {
    if (!iterator_) return;
    static const UChar kNothing[] = {0};
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(iterator_, kNothing, 0, &status);
  }
  Breaks(const Breaks&) = delete;
  Breaks& operator=(const Breaks&) = delete;

  int length() const { return length_; }

  int atOrBefore(int position) {
    if (position <= 0) return 0;
    if (position >= length_) return length_;
    if (!iterator_) return splitsCharacter(text_, position) ? position - 1 : position;
    if (ubrk_isBoundary(iterator_, position)) return position;
    return before(position);
  }
  int before(int position) {
    if (position <= 0) return 0;
    if (!iterator_) return splitsCharacter(text_, position - 1) ? position - 2 : position - 1;
    const int boundary = ubrk_preceding(iterator_, position);
    return boundary == UBRK_DONE ? 0 : boundary;
  }
  int after(int position) {
    if (position >= length_) return length_;
    if (!iterator_) return splitsCharacter(text_, position + 1) ? position + 2 : position + 1;
    const int boundary = ubrk_following(iterator_, position);
    return boundary == UBRK_DONE ? length_ : boundary;
  }

 private:
  QStringView text_;
  int length_;
  UBreakIterator* iterator_ = nullptr;
};

Span characterAt(QStringView text, int position) {
  Breaks breaks(UBRK_CHARACTER, text);
  if (position >= breaks.length()) return {breaks.length(), breaks.length()};
  const int start = breaks.atOrBefore(position);
  return {start, breaks.after(start)};
}

// The piece between two boundaries that holds `position`, in a text of `length` units whose
// start and end are boundaries: a start piece runs from the boundary at or before the position
// (at the end of the text, the last one before it) to the next boundary, an end piece from the
// boundary before the position (at its start, the start) to the boundary at or after it.
template <class IsBoundary>
Span pieceBetween(int length, int position, Edge edge, IsBoundary isBoundary) {
  if (length == 0) return {0, 0};
  int start = 0;
  int end = 0;
  if (edge == Edge::start) {
    start = std::min(position, length - 1);
    while (start > 0 && !isBoundary(start)) --start;
    end = std::min(position + 1, length);
  } else {
    start = std::max(position - 1, 0);
    while (start > 0 && !isBoundary(start)) --start;
    end = std::max(position, 1);
  }
  while (end < length && !isBoundary(end)) ++end;
  return {start, end};
}

// What the toolkit's word moves (QTextLayout's SkipWords) make of a UTF-16 unit: a blank is a
// white space character (none lies outside the BMP), punctuation is its set of word separators.
enum class UnitKind { blank, punctuation, other };

bool isWordSeparator(char16_t unit) {
  return (unit >= 0x21 && unit <= 0x2F) || (unit >= 0x3A && unit <= 0x40) ||
         (unit >= 0x5B && unit <= 0x60 && unit != u'_') || (unit >= 0x7B && unit <= 0x7E);
}

UnitKind kindOf(QStringView text, int index) {
  const char16_t unit = text[index].unicode();
  if (QChar::isSpace(static_cast<char32_t>(unit))) return UnitKind::blank;
  return isWordSeparator(unit) ? UnitKind::punctuation : UnitKind::other;
}

bool isBreakUnit(QChar unit) { return unit == u'\n' || unit == u'\r'; }

// Where Ctrl+Left and Ctrl+Right stop: where a run other than blanks starts or passes between
// punctuation and other characters, and in a text of paragraphs at both ends of each paragraph
// ("\r\n" ends one paragraph).
bool isWordStop(QStringView text, int position, LineBreaks breaks) {
  if (position <= 0 || position >= text.size()) return true;
  if (breaks == LineBreaks::paragraphs) {
    if (text[position - 1] == u'\r' && text[position] == u'\n') return false;
    if (isBreakUnit(text[position]) || isBreakUnit(text[position - 1])) return true;
  }
  const UnitKind kind = kindOf(text, position);
  return kind != UnitKind::blank && kind != kindOf(text, position - 1);
}

// Where such a run ends.
bool isWordEnd(QStringView text, int position) {
  if (position <= 0 || position >= text.size()) return true;
  const UnitKind before = kindOf(text, position - 1);
  return before != UnitKind::blank && before != kindOf(text, position);
}

Span sentenceAt(QStringView text, int position) {
  Breaks breaks(UBRK_SENTENCE, text);
  const int length = breaks.length();
  const int start = position >= length ? breaks.before(length) : breaks.atOrBefore(position);
  return {start, breaks.after(start)};
}

// A sentence ends at its last character other than a blank. The ends near the position come from
// the sentence boundaries around it, each moved back over the blanks and line breaks that close
// its sentence (never before the sentence's start): the boundary at or before the position, the
// one before that, and the two after it hold the end before the position and the end at or after it.
Span sentenceEndAt(QStringView text, int position) {
  Breaks breaks(UBRK_SENTENCE, text);
  const int length = breaks.length();
  if (length == 0) return {0, 0};
  const auto trimmed = [&text](int boundary, int sentenceStart) {
    while (boundary > sentenceStart && QChar::isSpace(static_cast<char32_t>(text[boundary - 1].unicode()))) --boundary;
    return boundary;
  };
  const int atOrBefore = breaks.atOrBefore(position);
  const int before = breaks.before(atOrBefore);
  const int after = breaks.after(position);
  const int afterThat = breaks.after(after);
  const std::array<int, 6> ends = {0,
                                   trimmed(before, breaks.before(before)),
                                   trimmed(atOrBefore, before),
                                   trimmed(after, atOrBefore),
                                   trimmed(afterThat, after),
                                   length};
  Span span{0, length};
  for (const int end : ends) {
    if (end >= std::max(position, 1)) span.end = std::min(span.end, end);
    if (end < position) span.start = std::max(span.start, end);
  }
  return span;
}

// Whether the unit at `index` is the last one of a line break ("\r\n" is one).
bool endsLine(QStringView text, int index) {
  const QChar unit = text[index];
  if (unit == u'\r') return index + 1 >= text.size() || text[index + 1] != u'\n';
  return unit == u'\n' || unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator;
}

// Whether a line break starts at `position`.
bool startsLineBreak(QStringView text, int position) {
  const QChar unit = text[position];
  if (unit == u'\n') return position == 0 || text[position - 1] != u'\r';
  return unit == u'\r' || unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator;
}

// A line takes its line break; after a final line break the empty last line begins.
Span lineAt(QStringView text, int position) {
  const int length = static_cast<int>(text.size());
  int start = position;
  while (start > 0 && !endsLine(text, start - 1)) --start;
  int end = position;
  while (end < length && !endsLine(text, end)) ++end;
  return {start, std::min(end + 1, length)};
}

// Whether a drawn row starts at `position` inside a line (the line wraps there): not at a line's
// start, nor where a line break starts.
bool isWrap(QStringView text, int position) {
  return position > 0 && position < text.size() && !endsLine(text, position - 1) && !startsLineBreak(text, position);
}

// The part of `line` (a line piece of `edge` that holds `position`, a span of the whole text) that
// a drawn row takes: the rows' wraps are boundaries as the line breaks are. A start piece is the
// row of the character at the position (the line's last row at its break or at the text's end); an
// end piece the row of the character before it, a line break counted with the row after it, since
// an end piece runs from a break to the next. A row that does not hold that character (the widget
// drew another text) is no row.
Span rowOfLine(QStringView text, int position, Edge edge, Span line, const NimbraTextBoundaries::Rows& rows) {
  const int length = static_cast<int>(text.size());
  int character = position;
  if (edge == Edge::end) {
    character = std::max(position - 1, 0);
    if (character < length && (startsLineBreak(text, character) || endsLine(text, character))) {
      while (character < length && !endsLine(text, character)) ++character;  // "\r" of "\r\n"
      ++character;
    }
  }
  const std::optional<Span> row = rows(character);
  if (!row || row->start > character || row->end < character || row->end < row->start) return line;
  Span piece = line;
  if (isWrap(text, row->start)) piece.start = std::clamp(row->start, line.start, position);
  const bool holdsPosition = edge == Edge::start ? row->end > position : row->end >= std::max(position, 1);
  if (isWrap(text, row->end) && holdsPosition) piece.end = std::clamp(row->end, piece.start, line.end);
  return piece;
}

Span pieceAt(QStringView text, int position, QAccessible::TextBoundaryType type, Edge edge, LineBreaks lineBreaks,
             const NimbraTextBoundaries::Rows& rows) {
  // A long text is asked about through a window around the position: no search runs further,
  // and the window's edges count as boundaries (never inside a character).
  const int length = static_cast<int>(text.size());
  int from = std::max(0, position - NimbraTextBoundaries::kSearchReach);
  int to = std::min(length, position + NimbraTextBoundaries::kSearchReach);
  if (splitsCharacter(text, from)) ++from;
  if (splitsCharacter(text, to)) --to;
  const QStringView window = text.sliced(from, to - from);
  const int local = position - from;
  const int size = to - from;
  Span span;
  switch (type) {
    case QAccessible::CharBoundary: span = characterAt(window, local); break;
    case QAccessible::WordBoundary:
      span = edge == Edge::start
                 ? pieceBetween(size, local, edge, [&](int at) { return isWordStop(window, at, lineBreaks); })
                 : pieceBetween(size, local, edge, [&](int at) { return isWordEnd(window, at); });
      break;
    case QAccessible::SentenceBoundary:
      span = edge == Edge::start ? sentenceAt(window, local) : sentenceEndAt(window, local);
      break;
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary:
      span = edge == Edge::start ? lineAt(window, local) : pieceBetween(size, local, edge, [&](int at) {
        return at <= 0 || at >= size || startsLineBreak(window, at);
      });
      break;
    case QAccessible::NoBoundary: return {0, length};
  }
  span = {span.start + from, span.end + from};
  if (type == QAccessible::LineBoundary && rows) span = rowOfLine(text, position, edge, span, rows);
  return span;
}

}  // namespace

NimbraTextBoundaries::Span NimbraTextBoundaries::span(QStringView text, int position, QAccessible::TextBoundaryType type,
                                                      Side side, Edge edge, LineBreaks breaks, const Rows& rows) {
  const int length = static_cast<int>(text.size());
  position = std::clamp(position, 0, length);
  if (type == QAccessible::NoBoundary) {
    if (side == Side::at) return {0, length};
    return side == Side::before ? Span{0, 0} : Span{length, length};
  }
  if (type == QAccessible::CharBoundary) edge = Edge::start;
  const Span at = pieceAt(text, position, type, edge, breaks, rows);
  // A neighbour is the piece that holds the unit before this one (or after it): the one that
  // holds this piece's start (or the unit after its end) when pieces are counted from their ends.
  // It is asked through a window of its own, which may reach into this piece when a piece is
  // longer than the reach: it starts where this one ends (or ends where it starts).
  switch (side) {
    case Side::at: return at;
    case Side::before: {
      if (at.start == 0) return {0, 0};
      const Span before = pieceAt(text, edge == Edge::start ? at.start - 1 : at.start, type, edge, breaks, rows);
      return {before.start, std::min(before.end, at.start)};
    }
    case Side::after: {
      if (at.end >= length) return {length, length};
      const Span after = pieceAt(text, edge == Edge::start ? at.end : at.end + 1, type, edge, breaks, rows);
      return {std::max(after.start, at.end), after.end};
    }
  }
  return at;
}

std::optional<NimbraTextBoundaries::Span> NimbraTextBoundaries::rowOfLayout(const QTextLayout& layout, int lineStart,
                                                                          int length, int position) {
  const QTextLine row = layout.lineForTextPosition(std::clamp(position - lineStart, 0, std::max(length, 0)));
  if (!row.isValid()) return std::nullopt;
  const int start = lineStart + row.textStart();
  return Span{start, start + row.textLength()};
}

}  // namespace nimbra
