#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QBasicTimer>
#include <QFont>
#include <QTextCharFormat>
#include <QWidget>

#include "ui/kit/accessibility/NimbraTextBoundaries.h"
#include "ui/sessions/payload/DisplaySafeText.h"
#include "ui/sessions/payload/PayloadTextFocus.h"
#include "ui/sessions/payload/PayloadTextLayout.h"
#include "ui/sessions/payload/PreparedPayload.h"

namespace nimbra {

// A read-only, selectable view of a long styled text (up to tens of thousands of characters).
// Lines are laid out a few milliseconds at a time between events, with estimated heights for
// the rest, and only the lines on screen are drawn, so no step of showing a payload holds the
// main thread for long. Text is drawn as given, never interpreted as markup, with controls and
// characters that would reorder it drawn as placeholders (a copy gives the captured text).
// A selectable view is a Tab stop with a caret: the arrows, Home, End and the page keys move it,
// with Shift they select, Ctrl+A selects everything and Ctrl+C copies; a ring in its margin shows
// when the keyboard is in it. Assistive technology reads it as read-only text with its caret and
// selection.
class PayloadTextView : public QWidget {
  Q_OBJECT

 public:
  // Wrapped lines follow the view's width; unwrapped lines keep their length and the view asks
  // for the width of its longest line (hex dumps and Base64 in a sideways scroll area).
  enum class Wrapping { wrapped, unwrapped };
  using StyleFormats = PayloadStyleFormats;

  static constexpr int kDefaultLineSpacing = 3;
  // A layout step stops after this long and lets events through.
  static constexpr int kLayoutSliceMilliseconds = 4;

  explicit PayloadTextView(QWidget* parent = nullptr);
  ~PayloadTextView() override;

  void setWrapping(Wrapping wrapping);
  // The base font (each run's weight comes from its format).
  void setBaseFont(const QFont& font);
  // The format of each style. It is asked again (and the lines laid out again) whenever the
  // colour scheme changes, so it should read the palette in effect.
  void setStyleFormats(StyleFormats formats);
  // Text equal to the shown text changes nothing (layout, selection and scroll position stay);
  // the same characters in other styles lay out again only the lines whose styles changed.
  // Otherwise the lines before the first changed character stay laid out, so a text that grew
  // at its end costs only the layout of its new lines.
  void setText(PreparedText text);
  // Selection with the mouse and the keyboard (on by default), with the margin of the focus
  // ring (kPayloadFocusMargin) around the lines; off, the view takes no focus and no margin.
  void setSelectable(bool selectable);
  bool isSelectable() const { return selectable_; }
  // Whether a selectable view draws its focus ring in a margin of its own (the default); off, it
  // keeps no margin and the widget around it rings it (a badge rings its capsule).
  void setDrawsFocusRing(bool draws);
  // Which controls are drawn as they are rather than as placeholders (tabs and line breaks by
  // default); a view of one value keeps none, and its line breaks then break no line.
  void setKeptControls(KeptControls kept);
  // While held, no layout step runs: a text about to be replaced is not laid out further. Lines
  // drawn meanwhile are still laid out as they are drawn.
  void setLayoutHeld(bool held);
  // Lines beyond this many are cut off (0: no limit).
  void setMaximumLineCount(int lines);
  // Extra space between lines.
  void setLineSpacing(int spacing);
  // Whether assistive technology is given each line as written, however many rows it is drawn in
  // (a value wrapped only to fit its column: an id whose first row alone would read as the whole
  // of it); by default each row drawn is a line of its own, as the eye reads a body.
  void setReadByWrittenLines(bool written) { readByWrittenLines_ = written; }
  bool readsByWrittenLines() const { return readByWrittenLines_; }

  // The captured text, and the text as drawn (the same length: one placeholder a hidden character).
  const QString& text() const { return text_.text; }
  QString shownText() const;
  // The characters [begin, end) as drawn.
  QString shownText(int begin, int end) const;
  QString selectedText() const;
  // The selection as [begin, end) of the text (begin == end: nothing selected), and setting it.
  std::pair<int, int> selection() const;
  void setSelection(int begin, int end);
  int cursorPosition() const { return std::max(0, cursor_); }
  // Where a character is drawn, and the character at a point (both in the view's coordinates).
  QRect characterRect(int position);
  int positionAt(const QPointF& point);
  // The row as drawn that holds the character at `position` (at a line's end, its last row), as
  // [begin, end) of the text; nothing past the lines kept (setMaximumLineCount).
  std::optional<NimbraTextBoundaries::Span> drawnRow(int position);
  bool isLayoutComplete() const { return pendingLayout_ == 0; }
  // Lays out every remaining line now (tests and pictures).
  void completeLayout();
  // How many lines (paragraphs) were laid out since the view was made (tests and benchmarks).
  std::uint64_t layoutCount() const { return layoutCount_; }

  QSize sizeHint() const override;
  bool event(QEvent* event) override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrapping_ == Wrapping::wrapped; }
  int heightForWidth(int width) const override;

 public slots:
  // The selection as captured to the clipboard, and selecting the whole text: the keys and the
  // window's Edit menu (which calls them on the focused widget) come here.
  void copy() const;
  void selectAll();

 signals:
  // The view's height (or width when unwrapped) changed: new text, font or width, or lines laid out.
  void contentSizeChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Paragraph {
    int begin = 0;
    int length = 0;
    std::unique_ptr<QTextLayout> layout;  // current when its generation is the view's
    std::uint64_t generation = 0;
    qreal height = 0;                     // exact when laid out, estimated before
    qreal naturalWidth = 0;
  };
  bool isLaidOut(const Paragraph& paragraph) const { return paragraph.layout && paragraph.generation == generation_; }

  // Keeps the paragraphs that end before `unchanged` (a character count from the start) and
  // splits the rest of the text anew; returns how many were kept.
  std::size_t rebuildParagraphs(int unchanged);
  void restyle(std::vector<PreparedText::Run> runs);
  int unchangedPrefix(const PreparedText& next) const;
  void invalidateLayouts();
  void layOut(Paragraph& paragraph) const;
  void estimate(Paragraph& paragraph, qreal advance, qreal lineHeight, qreal width) const;
  int paragraphOf(int position) const;
  void startLayoutSteps();
  void layoutStep();
  void updateTops();
  qreal layoutWidth() const;
  qreal lineHeight() const;
  void measureLineHeight();
  int paragraphAt(qreal y) const;
  Paragraph& laidOutParagraph(int index);
  // Where `move` takes the caret from `from`.
  int caretTarget(PayloadCaretMove move, int from);
  // Moves the caret (and, extending, the end of the selection with it), shows it and tells
  // assistive technology.
  void placeCaret(int position, bool extend);
  void setSelectionAndCaret(int anchor, int cursor);
  void announceSelection(std::pair<int, int> before, int cursorBefore) const;
  void applyFocusMargins();

  PreparedText text_;
  StyleFormats formats_;
  QFont font_;
  Wrapping wrapping_ = Wrapping::wrapped;
  mutable std::vector<Paragraph> paragraphs_;
  // Layouts of lines no longer in the text, let go of a few at a time in the layout steps.
  std::vector<std::unique_ptr<QTextLayout>> retired_;
  std::vector<qreal> tops_;
  qreal totalHeight_ = 0;
  qreal contentWidth_ = 0;
  qreal laidOutWidth_ = -1;
  std::size_t nextToLayOut_ = 0;
  std::uint64_t generation_ = 1;
  std::size_t pendingLayout_ = 0;
  mutable std::uint64_t layoutCount_ = 0;
  QBasicTimer layoutTimer_;
  int anchor_ = -1;  // -1: no caret yet
  int cursor_ = -1;
  qreal caretGoalX_ = -1;  // the column that moves up and down keep, while they follow one another
  bool layoutHeld_ = false;
  bool selecting_ = false;
  bool selectable_ = true;
  bool drawsFocusRing_ = true;
  KeptControls kept_ = KeptControls::tabsAndLineBreaks;
  int maximumLines_ = 0;
  bool readByWrittenLines_ = false;
  int lineSpacing_ = kDefaultLineSpacing;
  qreal measuredLineHeight_ = 0;
};

}  // namespace nimbra
