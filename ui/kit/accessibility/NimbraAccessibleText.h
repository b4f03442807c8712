#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QAccessible>
#include <QString>
#include <QStringView>

#include "ui/kit/accessibility/NimbraCharacterIndex.h"
#include "ui/kit/accessibility/NimbraTextBoundaries.h"

namespace nimbra {

// The text interface of every accessible text in the window (our own text views and cells, the
// pickers' choices, and the toolkit's line and text edits, whose interfaces the kit replaces):
// one answer to every question a screen reader asks of a text, in the characters the desktop's
// bus counts. The toolkit's bridge passes offsets through as they are, and a widget counts
// UTF-16 units, so a text with an emoji would be read one character short and out of step after
// it; here every count, caret, selection, piece and rectangle is in characters (code points).
// The pieces come from NimbraTextBoundaries (the toolkit's own answer for a word at the end of a
// text never returns), worked out near the offset: its words are where the widget's Ctrl+Left and
// Ctrl+Right put the caret, so that a screen reader reads after each press the word the caret
// went over; its lines are the rows as the widget draws them (a paragraph wider than the widget is
// several), so that a screen reader that reads the line the caret went down to reads the row the
// eye sees there. The toolkit's interface has one kind of each boundary, the one counted from the
// starts of the pieces; NimbraAtSpiTextAdaptor asks for the pieces counted from their ends. The
// attributes are one run over the whole text (an empty run made a screen reader drop the last
// character of a field). A point is over the character drawn there, or over none. Offsets convert
// through an index kept for the text (NimbraCharacterIndex), so a question about a long body
// costs about what a short text's does.
//
// An interface derives from it and tells, in the widget's UTF-16 positions, what the text is,
// where the caret and the selection are and where a character is drawn.
class NimbraAccessibleText : public QAccessibleTextInterface {
 public:
  void selection(int selectionIndex, int* startOffset, int* endOffset) const final;
  int selectionCount() const final;
  void addSelection(int startOffset, int endOffset) final;
  void removeSelection(int selectionIndex) final;
  void setSelection(int selectionIndex, int startOffset, int endOffset) final;
  int cursorPosition() const final;
  void setCursorPosition(int position) final;
  QString text(int startOffset, int endOffset) const final;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const final;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const final;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const final;
  int characterCount() const final;
  QRect characterRect(int offset) const final;
  int offsetAtPoint(const QPoint& point) const final;
  void scrollToSubstring(int startIndex, int endIndex) final;
  QString attributes(int offset, int* startOffset, int* endOffset) const final;

  // An event the widget sent about its text, whose positions are the widget's UTF-16 units, put
  // in characters as the rest of the interface answers: a caret move or a selection change is
  // changed in place, an insertion, removal or replacement is made anew in `made` (its text stays
  // whole; the toolkit's bridge sends its length as it counts it). Returns the event to send, or
  // nullptr for the first half of a character outside the BMP that a field takes out one unit at
  // a time (Backspace, Delete): the second half's event then sends the whole character.
  QAccessibleEvent* inCharacters(QAccessibleEvent* event, std::unique_ptr<QAccessibleEvent>& made);

  // The piece of `type` on `side` of `offset` (in characters; -2 stands for the caret, -1 for the
  // text's end) with its boundaries at the pieces' starts or ends, and its offsets; an offset
  // outside the text has none (-1, -1).
  QString piece(int offset, QAccessible::TextBoundaryType type, NimbraTextBoundaries::Side side,
                NimbraTextBoundaries::Edge edge, int* startOffset, int* endOffset) const;

 protected:
  // The text as the widget holds it; the positions below are UTF-16 units of it.
  virtual QString unitText() const = 0;
  // The units [begin, end) as read out (a view shows some characters as placeholders).
  virtual QString readUnits(const QString& text, int begin, int end) const { return text.mid(begin, end - begin); }
  virtual int unitCursor() const = 0;
  // [begin, end), empty when nothing is selected.
  virtual std::pair<int, int> unitSelection() const = 0;
  // Selects from `anchor` to `cursor` (equal: moves the caret); nothing for a text without a caret.
  virtual void selectUnits(int anchor, int cursor) = 0;
  // Where the character that starts at `position` is drawn on the screen, all that the caret steps
  // over (an emoji sequence, a letter with its marks); at the text's end, the caret there.
  virtual QRect unitRect(int position) const = 0;
  // The caret position nearest a point on the screen, -1 when there is none.
  virtual int unitAt(const QPoint& screenPoint) const = 0;
  virtual void showUnits(int, int) {}
  // The row as drawn that holds the character at `position` (at the end of a line, or of the
  // text, the line's last row), as [begin, end): a line wider than the widget is drawn in rows,
  // each ending where the next begins, with the blanks it broke at. Nothing for a text whose lines
  // are not wrapped (each line one row), or a row not laid out.
  virtual std::optional<NimbraTextBoundaries::Span> unitRow(int position) const {
    (void)position;
    return std::nullopt;
  }
  // Whether the widget's caret goes by word over a line break as over a blank (one line, as a
  // field shows it) or stops at the end of each line and at the start of the next.
  virtual NimbraTextBoundaries::LineBreaks lineBreaks() const { return NimbraTextBoundaries::LineBreaks::spaces; }

 private:
  // The text, with the index made current for it.
  QString indexedText() const;

  mutable NimbraCharacterIndex index_;
  // The half of a character held back by inCharacters until its other half goes.
  QString removedHalf_;
  int removedHalfAt_ = -1;
};

}  // namespace nimbra
