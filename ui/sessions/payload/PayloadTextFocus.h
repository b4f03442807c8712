#pragma once

#include <optional>

#include <QRect>

class QKeyEvent;
class QWidget;

namespace nimbra {

// What the views of selectable captured text share to show and follow the keyboard: the kit's
// focus ring around the view (or header cell) the keyboard is in, and scrolling the caret into
// view.

// Room a selectable text keeps around its lines for the ring, so the ring never covers a letter.
inline constexpr int kPayloadFocusMargin = 4;
// The rounding of the ring around a selectable text.
inline constexpr double kPayloadFocusRingRadius = 7;

// Scrolls every scroll area around `widget` so that `rect` (in the widget's coordinates) comes
// into view, with a little room around it: the caret of a long text or table stays on screen
// while the keyboard moves it.
void revealInScrollAreas(QWidget* widget, const QRect& rect);

// Where a key moves the caret of a selectable text, by the platform's key bindings (arrows,
// Home and End, Page Up and Down, with Ctrl for words and the whole text).
enum class PayloadCaretMove {
  previousCharacter,
  nextCharacter,
  previousWord,
  nextWord,
  previousLine,
  nextLine,
  lineStart,
  lineEnd,
  textStart,
  textEnd,
  previousPage,
  nextPage,
};
struct PayloadCaretKey {
  PayloadCaretMove move;
  bool extendsSelection;  // Shift held: the caret takes the selection with it
};
std::optional<PayloadCaretKey> payloadCaretKey(const QKeyEvent* event);
inline bool isVerticalCaretMove(PayloadCaretMove move) {
  return move == PayloadCaretMove::previousLine || move == PayloadCaretMove::nextLine ||
         move == PayloadCaretMove::previousPage || move == PayloadCaretMove::nextPage;
}

// The keys a selectable text answers before the window's shortcuts do: copy and select all. The
// window's Edit menu carries the same keys and would otherwise take them from the text.
bool isPayloadTextShortcut(const QKeyEvent* event);

}  // namespace nimbra
