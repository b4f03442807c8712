#pragma once

#include <functional>
#include <optional>

#include <QAccessible>
#include <QStringView>

class QTextLayout;

namespace nimbra {

// Where the pieces of a text a screen reader asks for begin and end: the character, word,
// sentence or line at, before or after a position. Positions are UTF-16 units of the text (as a
// widget holds it); NimbraAccessibleText turns them into the characters the desktop's bus counts.
//
// The pieces are those the desktop's text interfaces name. Each kind of boundary comes in two
// edges: a piece runs from one start to the next (WORD_START: the word and the blanks after it;
// a line with its line break) or from one end to the next (WORD_END: the blanks before a word
// and the word; a line with the break before it). A start piece holds the position at or after
// its start, an end piece the position at or before its end; at the end of the text the piece
// "at" is the last one (none for a character, and the empty line after a final line break), and
// "before" the first piece and "after" the last one there is nothing, an empty span.
//
// - A character is what the caret steps over (an emoji sequence, a letter with its marks).
// - A word is where the toolkit's Ctrl+Left and Ctrl+Right put the caret, so that a screen reader
//   reads, after each press, what the caret went over: they stop where a run of characters other
//   than blanks starts, and where such a run passes between punctuation (any ASCII punctuation
//   but "_") and other characters ("X-Trace-Id:" stops before X, -, Trace, -, Id and :), never
//   inside a run of letters, digits or ideographs ("开发者" is one word), and at both ends of the
//   text. In a text of several lines they also stop at the end of each line and at the start of
//   the next (LineBreaks::paragraphs); on one line a line break is a blank (LineBreaks::spaces).
//   A word ends where its run ends.
// - A sentence follows the Unicode rules (and the line breaks); it ends at its last character
//   other than a blank.
// - A line ends at a line break ("\n", "\r", "\r\n", U+2028, U+2029). A text that a widget wraps
//   has its lines as drawn: a line wider than the widget is drawn in rows, and each row is a line
//   of its own (the rows are asked of the widget, Rows), so a screen reader that reads the line
//   the caret went down to reads the row the eye sees there. A row keeps the blanks it broke at;
//   the line break stays with the last row of its line. A paragraph is a line as written: rows
//   never split one.
//
// Every answer is worked out near the position, never over the whole text, and no search goes
// further than kSearchReach units either way (a megabyte of one "word" is cut there):
// a screen reader's question about a long body costs what a short one costs.
class NimbraTextBoundaries {
 public:
  enum class Side { before, at, after };
  enum class Edge { start, end };
  enum class LineBreaks { spaces, paragraphs };
  struct Span {
    int start = 0;
    int end = 0;
    friend bool operator==(const Span&, const Span&) = default;
  };

  // The row as drawn that holds the character at a position (at the end of a line, or of the
  // text, the line's last row): [start, end), where the row after it starts. Nothing when the
  // widget does not know (a row not laid out): the line is taken whole.
  using Rows = std::function<std::optional<Span>(int position)>;

  static constexpr int kSearchReach = 1 << 16;

  // The piece of `text` of `type` and `edge` on `side` of `position` (0 to the text's length).
  // Paragraphs are lines as written; lines are split into the widget's `rows` when it has them;
  // no boundary is the whole text; a character has no edges.
  static Span span(QStringView text, int position, QAccessible::TextBoundaryType type, Side side,
                   Edge edge = Edge::start, LineBreaks breaks = LineBreaks::paragraphs, const Rows& rows = {});

  // The row of a line laid out in `layout` (its first unit at `lineStart` of the whole text, and
  // `length` units long) that holds the unit at `position`, as a span of the whole text; at the
  // line's end, its last row. Nothing for a layout without rows.
  static std::optional<Span> rowOfLayout(const QTextLayout& layout, int lineStart, int length, int position);
};

}  // namespace nimbra
