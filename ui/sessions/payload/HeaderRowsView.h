#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QBasicTimer>
#include <QFont>
#include <QWidget>

#include "records/http/NimbraHTTPMessage.h"
#include "ui/kit/accessibility/NimbraTextBoundaries.h"
#include "ui/sessions/payload/core/PayloadSearchQuery.h"
#include "ui/sessions/payload/PayloadTextFocus.h"
#include "ui/sessions/payload/PayloadTextLayout.h"

namespace nimbra {

// The rows of a message's header table, painted by one widget however many headers there are:
// each header's name in a fixed column (at most two lines, not selectable) and its value beside
// it (wrapping, selectable), a divider between rows, search matches highlighted. Only the rows
// on screen are laid out and drawn. Every row's height is known at once when its text is plain
// and fits one line; the others start from an estimate and are measured a few milliseconds at a
// time between events, so no step of showing even tens of thousands of headers holds the main
// thread for long. Text is drawn as given, never interpreted as markup, with controls and
// reordering characters as placeholders; a copy gives the captured text.
//
// The table is one Tab stop with a caret in one value at a time: Up and Down go from line to
// line and from row to row, Left and Right, Home and End and the page keys move as in any text;
// with Shift they select within the value, Ctrl+A selects the whole value, Ctrl+C copies. The
// value the keyboard is in is ringed and, for assistive technology, the focused cell, whose text
// reports the caret and the selection.
class HeaderRowsView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kNameColumnWidth = 154;
  static constexpr int kColumnSpacing = 12;
  static constexpr int kRowPadding = 7;   // above and below each row
  static constexpr int kNamePadding = 5;  // above and below a name
  static constexpr int kNameLineLimit = 2;
  static constexpr int kNameLineSpacing = 3;
  static constexpr int kValueLineSpacing = 2;
  // A measuring step stops after this long and lets events through.
  static constexpr int kLayoutSliceMilliseconds = 4;

  explicit HeaderRowsView(QWidget* parent = nullptr);
  ~HeaderRowsView() override;

  // The headers of `message` (null: none); the same headers keep the rows as they are.
  void setMessage(std::shared_ptr<const NimbraHTTPMessage> message);
  // The formats of the styles; asked again after a change of colour scheme.
  void setStyleFormats(PayloadStyleFormats formats);
  void setSearchQuery(const PayloadSearchQuery& query);

  int rowCount() const { return static_cast<int>(rows_.size()); }
  int dividerCount() const { return rows_.empty() ? 0 : rowCount() - 1; }
  // A row's name and value as drawn.
  QString shownName(int row) const;
  QString shownValue(int row) const;
  // Where a row, its name and its value lie in the view.
  QRect rowRect(int row) const;
  QRect nameRect(int row) const;
  QRect valueRect(int row) const;
  // The row at `y` (the row above a divider, the last one below the end); -1 without rows.
  int rowAt(qreal y) const;

  // The selection lies within one value.
  QString selectedText() const;
  void selectValue(int row);
  // The row whose value holds the caret (-1: none yet), the caret in it, and the selection as
  // [begin, end) of that value (begin == end: nothing selected).
  int caretRow() const { return selectionRow_; }
  int caretPosition() const { return selectionRow_ < 0 ? 0 : cursor_; }
  std::pair<int, int> valueSelection() const;
  // Selects [anchor, cursor) of a row's value, the caret at `cursor`.
  void setValueSelection(int row, int anchor, int cursor);
  // Where a character of a row's value is drawn, and the character of a row's value at a point
  // (both in the view's coordinates).
  QRect valueCharacterRect(int row, int position);
  int valuePositionAt(int row, const QPointF& point);
  // The row as drawn of a row's value that holds the character at `position` (at the value's end,
  // its last row), as [begin, end) of the value.
  std::optional<NimbraTextBoundaries::Span> valueDrawnRow(int row, int position);

  bool isLayoutComplete() const { return unmeasured_ == 0; }
  // Measures every remaining row now (tests and pictures).
  void completeLayout();
  // How many rows were laid out in lines since the view was made (tests and benchmarks).
  std::uint64_t layoutCount() const { return layoutCount_; }
  // Rows whose lines are kept now: those on screen and around them.
  std::size_t keptLayoutCount() const { return layouts_.size(); }
  // Changes whenever the rows are replaced (the accessibility interface drops its cells).
  std::uint64_t rowsGeneration() const { return rowsGeneration_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  bool event(QEvent* event) override;

 public slots:
  // The selection as captured to the clipboard, and selecting the value the caret is in: the
  // keys and the window's Edit menu (which calls them on the focused widget) come here.
  void copy() const;
  void selectAll();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Row {
    qreal height = 0;            // padding included, divider not
    std::uint64_t measured = 0;  // the geometry its height is exact for; an estimate otherwise
    int nameColumns = 0;
    int valueColumns = 0;
    bool plain = false;  // printable ASCII only, so one line's width is its length
  };
  struct RowLines {
    PreparedText value;  // the captured value with its highlights (positions of the selection)
    PayloadParagraphLayout name;
    PayloadParagraphLayout valueLines;
    std::uint64_t style = 0;  // drawn as laid out only while it is the view's
  };
  struct Metrics {
    qreal nameLine = 0, valueLine = 0;        // one line's height in the base styles
    qreal nameAdvance = 0, valueAdvance = 0;  // one column in the widest style
    bool plainRowsExact = false;              // match highlights take the same line height
    int valueShift = 0;                       // puts both first lines on one baseline
  };

  void resetRows();
  void invalidateGeometry();
  void measureMetrics();
  qreal valueWidth() const;
  qreal valueWidthFor(int width) const;
  // The exact height of a plain row that fits on one line, or 0.
  qreal plainHeight(const Row& row, qreal width) const;
  qreal estimatedHeight(const Row& row, qreal width) const;
  qreal heightOf(const RowLines& lines) const;
  RowLines& linesOf(int row);
  void measure(int row);
  void updateTops();
  void startMeasuring();
  void measureStep();
  void dropDistantLines();
  PreparedText preparedValue(int row) const;
  void updateRow(int row);
  // Where `move` takes the caret: a row and a position in its value. Selecting moves stay in the
  // value; the others go on to the rows around it.
  std::pair<int, int> caretTarget(PayloadCaretMove move, bool extend);
  // The row at a distance of one page (what shows of the table) above or below `row`.
  int rowOnePageFrom(int row, bool down) const;
  void placeCaret(int row, int position, bool extend);
  // The ring around the value the caret is in, in the view's coordinates.
  QRectF valueFocusRect(int row, const RowLines& lines) const;
  // Tells assistive technology which cell has the caret, where it is and what is selected.
  void announceCaret(int rowBefore, std::pair<int, int> selectionBefore, int cursorBefore) const;
  qreal rowTop(int row) const { return tops_[static_cast<std::size_t>(row)]; }

  std::shared_ptr<const NimbraHTTPMessage> message_;
  PayloadStyleFormats formats_;
  PayloadSearchQuery query_;
  QFont nameFont_, valueFont_;
  Metrics metrics_;
  std::vector<Row> rows_;
  std::vector<qreal> tops_;  // of each row, and the end
  mutable std::unordered_map<int, RowLines> layouts_;
  std::uint64_t geometry_ = 1;
  std::uint64_t style_ = 1;
  std::uint64_t rowsGeneration_ = 1;
  qreal measuredWidth_ = -1;
  std::size_t unmeasured_ = 0;
  std::size_t nextToMeasure_ = 0;
  mutable int cachedHeightWidth_ = -1;
  mutable int cachedHeight_ = 0;
  std::uint64_t layoutCount_ = 0;
  QBasicTimer measureTimer_;
  int selectionRow_ = -1;  // the row of the caret
  int anchor_ = 0;
  int cursor_ = 0;
  qreal caretGoalX_ = -1;  // the column that moves up and down keep, while they follow one another
  bool selecting_ = false;
};

}  // namespace nimbra
