#pragma once

#include <QAccessible>
#include <QStringView>

namespace nimbra {

// Where the pieces of a text a screen reader asks for begin and end: the character, word,
// sentence or line at, before or after a position. Positions are UTF-16 units of the text (as a
// widget holds it); NimbraAccessibleText turns them into the characters the desktop's bus counts.
//
// The pieces are those the desktop's text interfaces name (a word runs from the start of one word
// to the start of the next, so it takes the spaces and punctuation after it; a line takes its
// line break): a character is what the caret steps over (an emoji sequence, a letter with its
// marks), a word starts where a run of letters, digits or ideographs starts (a CJK run splits into
// its words), a sentence and a line follow the Unicode rules and the line breaks. At the end of
// the text the piece "at" is the last one (a word, a sentence) or nothing (a character, the empty
// line after a final line break); "before" the first piece and "after" the last one there is
// nothing, an empty span at the start or the end.
//
// Every answer is worked out near the position, never over the whole text, and no search goes
// further than kSearchReach units either way (a megabyte of one "word" is cut there):
// a screen reader's question about a long body costs what a short one costs.
class NimbraTextBoundaries {
 public:
  enum class Side { before, at, after };
  struct Span {
    int start = 0;
    int end = 0;
    friend bool operator==(const Span&, const Span&) = default;
  };

  static constexpr int kSearchReach = 1 << 16;

  // The piece of `text` of `type` on `side` of `position` (0 to the text's length). Paragraphs
  // are lines; no boundary is the whole text.
  static Span span(QStringView text, int position, QAccessible::TextBoundaryType type, Side side);
};

}  // namespace nimbra
