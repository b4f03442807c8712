#include "ui/kit/accessibility/NimbraTextBoundaries.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <array>
#include <memory>

namespace nimbra {
namespace {

using Span = NimbraTextBoundaries::Span;
using Side = NimbraTextBoundaries::Side;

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
// fail, every character is a piece of its own and starts a word.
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
  // Whether the piece that starts at the boundary `boundary` is a word: letters, digits, kana or
  // ideographs, not spaces, punctuation or symbols. ICU tells it with the boundary that ends it.
  bool startsWord(int boundary) {
    if (boundary >= length_) return false;
    if (!iterator_) return true;
    ubrk_following(iterator_, boundary);
    return ubrk_getRuleStatus(iterator_) >= UBRK_WORD_NONE_LIMIT;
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

Span wordAt(QStringView text, int position) {
  Breaks breaks(UBRK_WORD, text);
  const int length = breaks.length();
  // The start of the word that holds the position: the text's own start when no word starts
  // before it (spaces or punctuation first).
  int start = breaks.atOrBefore(position);
  if (start == length) start = breaks.before(length);
  while (start > 0 && !breaks.startsWord(start)) start = breaks.before(start);
  int end = breaks.after(position);
  while (end < length && !breaks.startsWord(end)) end = breaks.after(end);
  return {start, end};
}

Span sentenceAt(QStringView text, int position) {
  Breaks breaks(UBRK_SENTENCE, text);
  const int length = breaks.length();
  const int start = position >= length ? breaks.before(length) : breaks.atOrBefore(position);
  return {start, breaks.after(start)};
}

bool endsLine(QChar character) {
  return character == u'\n' || character == QChar::LineSeparator || character == QChar::ParagraphSeparator;
}

// A line takes its line break; after a final line break the empty last line begins.
Span lineAt(QStringView text, int position) {
  const int length = static_cast<int>(text.size());
  int start = position;
  while (start > 0 && !endsLine(text[start - 1])) --start;
  int end = position;
  while (end < length && !endsLine(text[end])) ++end;
  return {start, std::min(end + 1, length)};
}

Span pieceAt(QStringView text, int position, QAccessible::TextBoundaryType type) {
  // A long text is asked about through a window around the position: no search runs further,
  // and the window's edges count as boundaries (never inside a character).
  const int length = static_cast<int>(text.size());
  int from = std::max(0, position - NimbraTextBoundaries::kSearchReach);
  int to = std::min(length, position + NimbraTextBoundaries::kSearchReach);
  if (splitsCharacter(text, from)) ++from;
  if (splitsCharacter(text, to)) --to;
  const QStringView window = text.sliced(from, to - from);
  const int local = position - from;
  Span span;
  switch (type) {
    case QAccessible::CharBoundary: span = characterAt(window, local); break;
    case QAccessible::WordBoundary: span = wordAt(window, local); break;
    case QAccessible::SentenceBoundary: span = sentenceAt(window, local); break;
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary: span = lineAt(window, local); break;
    case QAccessible::NoBoundary: return {0, length};
  }
  return {span.start + from, span.end + from};
}

}  // namespace

NimbraTextBoundaries::Span NimbraTextBoundaries::span(QStringView text, int position, QAccessible::TextBoundaryType type,
                                                      Side side) {
  const int length = static_cast<int>(text.size());
  position = std::clamp(position, 0, length);
  if (type == QAccessible::NoBoundary) {
    if (side == Side::at) return {0, length};
    return side == Side::before ? Span{0, 0} : Span{length, length};
  }
  const Span at = pieceAt(text, position, type);
  // A neighbour is asked through a window of its own, which may reach into this piece when a
  // piece is longer than the reach: it starts where this one ends (or ends where it starts).
  switch (side) {
    case Side::at: return at;
    case Side::before: {
      if (at.start == 0) return {0, 0};
      const Span before = pieceAt(text, at.start - 1, type);
      return {before.start, std::min(before.end, at.start)};
    }
    case Side::after: {
      if (at.end >= length) return {length, length};
      const Span after = pieceAt(text, at.end, type);
      return {std::max(after.start, at.end), after.end};
    }
  }
  return at;
}

}  // namespace nimbra
