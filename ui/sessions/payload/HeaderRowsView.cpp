#include "ui/sessions/payload/HeaderRowsView.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraFocusSpot.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/sessions/payload/DisplaySafeText.h"
#include "ui/sessions/payload/PayloadAccessibility.h"

namespace nimbra {

namespace {

constexpr PayloadTextStyle kNameStyle{PayloadTextRole::accent, PayloadTextWeight::semibold};
constexpr PayloadTextStyle kValueStyle{PayloadTextRole::primaryText, PayloadTextWeight::regular};
constexpr int kValueX = HeaderRowsView::kNameColumnWidth + HeaderRowsView::kColumnSpacing;
constexpr int kMinimumValueWidth = 40;
// Lines of rows this far from the screen are let go once more than this many rows keep theirs.
constexpr int kKeptLinesMargin = 64;
constexpr std::size_t kKeptLinesLimit = 256;

bool isPlain(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(static_cast<unsigned char>(c) - 0x20) < 0x5F; });
}

int columnsOf(const std::string& text, bool plain) {
  if (plain) return static_cast<int>(text.size());
  const QString decoded = capturedText(text);
  return payloadTextColumns(decoded.constData(), static_cast<int>(decoded.size()));
}

QFont weighted(QFont font, const QTextCharFormat& format) {
  if (format.hasProperty(QTextFormat::FontWeight)) font.setWeight(static_cast<QFont::Weight>(format.fontWeight()));
  return font;
}

}  // namespace

HeaderRowsView::HeaderRowsView(QWidget* parent) : QWidget(parent) {
  installPayloadAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  nameFont_ = nimbraMonospacedFont(12);
  valueFont_ = nimbraMonospacedFont(13);
  measureMetrics();
  tops_.assign(1, 0);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] {
    // New colours, the same lines: each row on screen is laid out again as it is drawn.
    ++style_;
    update();
  });
}

HeaderRowsView::~HeaderRowsView() = default;

void HeaderRowsView::setMessage(std::shared_ptr<const NimbraHTTPMessage> message) {
  const bool sameHeaders = message_ && message && (message_ == message || message_->headers == message->headers);
  message_ = std::move(message);
  if (!sameHeaders) resetRows();
}

void HeaderRowsView::setStyleFormats(PayloadStyleFormats formats) {
  formats_ = std::move(formats);
  measureMetrics();
  if (!rows_.empty()) invalidateGeometry();
}

void HeaderRowsView::setSearchQuery(const PayloadSearchQuery& query) {
  if (query.trimmedText() == query_.trimmedText()) return;
  query_ = query;
  if (!metrics_.plainRowsExact) {
    // Highlights may change a line's height: every row is measured again.
    invalidateGeometry();
    return;
  }
  // Only the looks of the lines change: the rows on screen are laid out again as they are drawn,
  // and a row that changed height corrects its place then.
  ++style_;
  update();
}

void HeaderRowsView::measureMetrics() {
  const auto format = [this](const PayloadTextStyle& style) { return formats_ ? formats_(style) : QTextCharFormat(); };
  metrics_.nameLine = payloadLineHeight(nameFont_, format(kNameStyle));
  metrics_.valueLine = payloadLineHeight(valueFont_, format(kValueStyle));
  metrics_.plainRowsExact = payloadLineHeight(nameFont_, format(kSearchMatchStyle)) == metrics_.nameLine &&
                            payloadLineHeight(valueFont_, format(kSearchMatchStyle)) == metrics_.valueLine;
  const auto advance = [&](const QFont& font, const PayloadTextStyle& style) {
    return std::max(QFontMetricsF(weighted(font, format(style))).horizontalAdvance(QLatin1Char('0')),
                    QFontMetricsF(weighted(font, format(kSearchMatchStyle))).horizontalAdvance(QLatin1Char('0')));
  };
  metrics_.nameAdvance = advance(nameFont_, kNameStyle);
  metrics_.valueAdvance = advance(valueFont_, kValueStyle);
  metrics_.valueShift = std::max(0, kNamePadding + QFontMetrics(nameFont_).ascent() - QFontMetrics(valueFont_).ascent());
}

void HeaderRowsView::resetRows() {
  measureTimer_.stop();
  layouts_.clear();
  rows_.clear();
  selectionRow_ = -1;
  selecting_ = false;
  caretGoalX_ = -1;
  ++rowsGeneration_;
  if (message_) {
    rows_.resize(message_->headers.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const auto& header = message_->headers[i];
      Row& row = rows_[i];
      const bool plainName = isPlain(header.name), plainValue = isPlain(header.value);
      row.plain = plainName && plainValue;
      row.nameColumns = columnsOf(header.name, plainName);
      row.valueColumns = columnsOf(header.value, plainValue);
    }
  }
  // Without headers there is nothing to reach or select: no Tab stop that shows nothing. A table
  // that had the keyboard hands it on, as a control that goes away does.
  const NimbraFocusSpot spot = rows_.empty() && hasFocus() ? NimbraFocusSpot(this) : NimbraFocusSpot();
  setFocusPolicy(rows_.empty() ? Qt::NoFocus : Qt::StrongFocus);
  if (!spot.isEmpty())
    if (QWidget* successor = spot.successor()) successor->setFocus(Qt::OtherFocusReason);
  invalidateGeometry();
  if (QAccessible::isActive()) {
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
  }
}

// The value keeps room at its end for the focus ring.
qreal HeaderRowsView::valueWidthFor(int width) const {
  return std::max(kMinimumValueWidth, width - kValueX - kPayloadFocusMargin);
}
qreal HeaderRowsView::valueWidth() const { return valueWidthFor(width()); }

namespace {

qreal rowHeight(qreal nameLines, qreal valueLines, const qreal nameLine, const qreal valueLine, int valueShift) {
  const qreal name = std::ceil(nameLines * (nameLine + HeaderRowsView::kNameLineSpacing) - HeaderRowsView::kNameLineSpacing) +
                     2 * HeaderRowsView::kNamePadding;
  const qreal value =
      std::ceil(valueLines * (valueLine + HeaderRowsView::kValueLineSpacing) - HeaderRowsView::kValueLineSpacing) + valueShift;
  return 2 * HeaderRowsView::kRowPadding + std::max(name, value);
}

}  // namespace

qreal HeaderRowsView::plainHeight(const Row& row, qreal width) const {
  if (!row.plain || !(metrics_.plainRowsExact || query_.isEmpty())) return 0;
  // A line breaks only where the text is wider than the line; a pixel to spare keeps rounding
  // on the safe side.
  if (row.nameColumns * metrics_.nameAdvance > kNameColumnWidth - 1) return 0;
  if (row.valueColumns * metrics_.valueAdvance > width - 1) return 0;
  return rowHeight(1, 1, metrics_.nameLine, metrics_.valueLine, metrics_.valueShift);
}

qreal HeaderRowsView::estimatedHeight(const Row& row, qreal width) const {
  if (const qreal exact = plainHeight(row, width)) return exact;
  const qreal nameLines = std::clamp<qreal>(std::ceil(row.nameColumns * metrics_.nameAdvance / kNameColumnWidth), 1,
                                            kNameLineLimit);
  const qreal valueLines = std::max<qreal>(1, std::ceil(row.valueColumns * metrics_.valueAdvance / width));
  return rowHeight(nameLines, valueLines, metrics_.nameLine, metrics_.valueLine, metrics_.valueShift);
}

qreal HeaderRowsView::heightOf(const RowLines& lines) const {
  const qreal name = std::ceil(lines.name.height - kNameLineSpacing) + 2 * kNamePadding;
  const qreal value = std::ceil(lines.valueLines.height - kValueLineSpacing) + metrics_.valueShift;
  return 2 * kRowPadding + std::max(name, value);
}

void HeaderRowsView::invalidateGeometry() {
  measureTimer_.stop();
  ++geometry_;
  ++style_;
  measuredWidth_ = valueWidth();
  cachedHeightWidth_ = -1;
  unmeasured_ = 0;
  for (Row& row : rows_) {
    if (const qreal exact = plainHeight(row, measuredWidth_)) {
      row.height = exact;
      row.measured = geometry_;
    } else {
      row.height = estimatedHeight(row, measuredWidth_);
      row.measured = 0;
      ++unmeasured_;
    }
  }
  nextToMeasure_ = 0;
  updateTops();
  updateGeometry();
  update();
  startMeasuring();
}

PreparedText HeaderRowsView::preparedValue(int row) const {
  return PreparedText::from(highlightedText(message_->headers[static_cast<std::size_t>(row)].value, kValueStyle, query_));
}

HeaderRowsView::RowLines& HeaderRowsView::linesOf(int row) {
  RowLines& lines = layouts_[row];
  if (lines.style == style_ && lines.name.layout) return lines;
  const auto& header = message_->headers[static_cast<std::size_t>(row)];
  const PreparedText name = PreparedText::from(highlightedText(header.name, kNameStyle, query_));
  lines.value = preparedValue(row);
  QString shownName = name.text;
  makeDisplaySafe(shownName, KeptControls::tabs);
  QString shownValue = lines.value.text;
  makeDisplaySafe(shownValue, KeptControls::tabs);
  const int nameLength = static_cast<int>(name.text.size());
  const int valueLength = static_cast<int>(lines.value.text.size());
  lines.name = layOutPayloadParagraph(shownName, nameFont_, payloadFormatRanges(name.runs, 0, nameLength, formats_),
                                      true, kNameColumnWidth, kNameLineSpacing, kNameLineLimit);
  lines.valueLines =
      layOutPayloadParagraph(shownValue, valueFont_, payloadFormatRanges(lines.value.runs, 0, valueLength, formats_),
                             true, valueWidth(), kValueLineSpacing, -1);
  lines.style = style_;
  ++layoutCount_;
  return lines;
}

void HeaderRowsView::measure(int index) {
  Row& row = rows_[static_cast<std::size_t>(index)];
  if (row.measured == geometry_) return;
  const qreal exact = plainHeight(row, measuredWidth_);
  row.height = exact > 0 ? exact : heightOf(linesOf(index));
  row.measured = geometry_;
  if (unmeasured_ > 0) --unmeasured_;
}

void HeaderRowsView::updateTops() {
  const std::size_t count = rows_.size();
  tops_.resize(count + 1);
  qreal y = 0;
  for (std::size_t i = 0; i < count; ++i) {
    tops_[i] = y;
    y += rows_[i].height + (i + 1 < count ? 1 : 0);
  }
  tops_[count] = y;
}

void HeaderRowsView::startMeasuring() {
  if (unmeasured_ > 0 && isVisible() && !measureTimer_.isActive()) measureTimer_.start(0, this);
}

void HeaderRowsView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != measureTimer_.timerId()) return QWidget::timerEvent(event);
  measureStep();
}

void HeaderRowsView::measureStep() {
  // A hidden table (another presentation, a panel scrolled away and hidden) waits to be shown.
  if (!isVisible()) {
    measureTimer_.stop();
    return;
  }
  QElapsedTimer clock;
  clock.start();
  qreal firstChange = std::numeric_limits<qreal>::max();
  while (nextToMeasure_ < rows_.size() && unmeasured_ > 0 && clock.elapsed() < kLayoutSliceMilliseconds) {
    const std::size_t index = nextToMeasure_++;
    Row& row = rows_[index];
    if (row.measured == geometry_) continue;
    const qreal estimated = row.height;
    measure(static_cast<int>(index));
    if (row.height != estimated) firstChange = std::min(firstChange, tops_[index]);
  }
  if (nextToMeasure_ >= rows_.size() || unmeasured_ == 0) measureTimer_.stop();
  dropDistantLines();
  if (firstChange == std::numeric_limits<qreal>::max()) return;
  updateTops();
  cachedHeightWidth_ = -1;
  updateGeometry();
  // Rows below the screen moved only off screen; a repaint is needed when something at or above
  // its bottom did.
  const QRect visible = visibleRegion().boundingRect();
  if (!visible.isEmpty() && firstChange <= visible.bottom()) update();
}

void HeaderRowsView::completeLayout() {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    measure(static_cast<int>(i));
    if (i % kKeptLinesLimit == 0) dropDistantLines();
  }
  unmeasured_ = 0;
  nextToMeasure_ = rows_.size();
  measureTimer_.stop();
  dropDistantLines();
  updateTops();
  cachedHeightWidth_ = -1;
  updateGeometry();
  update();
}

void HeaderRowsView::dropDistantLines() {
  if (layouts_.size() <= kKeptLinesLimit) return;
  const QRect visible = visibleRegion().boundingRect();
  const int first = visible.isEmpty() ? 0 : rowAt(visible.top()) - kKeptLinesMargin;
  const int last = visible.isEmpty() ? -1 : rowAt(visible.bottom()) + kKeptLinesMargin;
  for (auto it = layouts_.begin(); it != layouts_.end();) {
    const bool kept = (it->first >= first && it->first <= last) || it->first == selectionRow_;
    it = kept ? std::next(it) : layouts_.erase(it);
  }
}

int HeaderRowsView::rowAt(qreal y) const {
  if (rows_.empty()) return -1;
  const auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
  return std::max(0, static_cast<int>(it - tops_.begin()) - 1);
}

QSize HeaderRowsView::sizeHint() const {
  return {kValueX + kMinimumValueWidth, static_cast<int>(std::ceil(tops_.back()))};
}

QSize HeaderRowsView::minimumSizeHint() const { return sizeHint(); }

int HeaderRowsView::heightForWidth(int width) const {
  if (std::abs(valueWidthFor(width) - measuredWidth_) < 0.5) return sizeHint().height();
  // An estimate for a width not measured yet; the resize to it measures the rows again.
  if (width != cachedHeightWidth_) {
    const qreal value = valueWidthFor(width);
    qreal height = rows_.empty() ? 0 : static_cast<qreal>(rows_.size() - 1);
    for (const Row& row : rows_) height += estimatedHeight(row, value);
    cachedHeightWidth_ = width;
    cachedHeight_ = static_cast<int>(std::ceil(height));
  }
  return cachedHeight_;
}

void HeaderRowsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (std::abs(valueWidth() - measuredWidth_) >= 0.5) invalidateGeometry();
}

void HeaderRowsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  startMeasuring();
}

void HeaderRowsView::paintEvent(QPaintEvent* event) {
  if (rows_.empty()) return;
  QPainter painter(this);
  const QRect exposed = event->rect();
  const QColor divider = withOpacity(NimbraAppearance::instance().palette().border(), 0.72);
  QTextCharFormat selectionFormat;
  selectionFormat.setBackground(palette().highlight());
  selectionFormat.setForeground(palette().highlightedText());
  const int selectionBegin = std::min(anchor_, cursor_), selectionEnd = std::max(anchor_, cursor_);
  const bool caretShown = hasFocus() && selectionRow_ >= 0;
  const bool ringShown = nimbraShowsFocusRing(this);
  const QColor caretColor = NimbraAppearance::instance().palette().primaryText();

  bool heightsChanged = false;
  const int count = rowCount();
  int index = rowAt(exposed.top());
  qreal y = rowTop(index);
  for (; index < count && y <= exposed.bottom(); ++index) {
    Row& row = rows_[static_cast<std::size_t>(index)];
    const RowLines& lines = linesOf(index);
    // Drawn lines are exact: a row whose estimate was off takes its height now.
    const qreal height = heightOf(lines);
    if (row.measured != geometry_ || height != row.height) {
      if (row.measured != geometry_ && unmeasured_ > 0) --unmeasured_;
      row.measured = geometry_;
      heightsChanged = heightsChanged || height != row.height;
      row.height = height;
    }
    lines.name.layout->draw(&painter, QPointF(0, y + kRowPadding + kNamePadding));
    QList<QTextLayout::FormatRange> selections;
    if (index == selectionRow_ && selectionEnd > selectionBegin)
      selections.push_back({selectionBegin, selectionEnd - selectionBegin, selectionFormat});
    const QPointF valueOrigin(kValueX, y + kRowPadding + metrics_.valueShift);
    lines.valueLines.layout->draw(&painter, valueOrigin, selections);
    if (caretShown && index == selectionRow_) {
      const QTextLine line = lines.valueLines.layout->lineForTextPosition(cursor_);
      if (line.isValid())
        painter.fillRect(QRectF(valueOrigin + QPointF(line.cursorToX(cursor_), line.y()), QSizeF(1, line.height())),
                         caretColor);
      if (ringShown) paintNimbraFocusRing(painter, valueFocusRect(index, lines).translated(0, y - rowTop(index)), kPayloadFocusRingRadius);
    }
    if (index + 1 < count) painter.fillRect(QRectF(0, y + row.height, width(), 1), divider);
    y += row.height + 1;
  }
  dropDistantLines();
  if (heightsChanged) {
    updateTops();
    cachedHeightWidth_ = -1;
    updateGeometry();
    update();
  }
}

QString HeaderRowsView::shownName(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return displaySafeText(message_->headers[static_cast<std::size_t>(row)].name, KeptControls::tabs);
}

QString HeaderRowsView::shownValue(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return displaySafeText(message_->headers[static_cast<std::size_t>(row)].value, KeptControls::tabs);
}

QRect HeaderRowsView::rowRect(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const qreal top = rowTop(row);
  return QRect(0, static_cast<int>(std::floor(top)), width(),
               static_cast<int>(std::ceil(top + rows_[static_cast<std::size_t>(row)].height) - std::floor(top)));
}

QRect HeaderRowsView::nameRect(int row) const {
  const QRect rect = rowRect(row);
  return rect.isNull() ? rect : QRect(0, rect.top() + kRowPadding, kNameColumnWidth, rect.height() - 2 * kRowPadding);
}

QRect HeaderRowsView::valueRect(int row) const {
  const QRect rect = rowRect(row);
  return rect.isNull() ? rect
                       : QRect(kValueX, rect.top() + kRowPadding, std::max(0, width() - kValueX),
                               rect.height() - 2 * kRowPadding);
}

// --- Selection ---

int HeaderRowsView::valuePositionAt(int row, const QPointF& point) {
  const RowLines& lines = linesOf(row);
  const QPointF local = point - QPointF(kValueX, rowTop(row) + kRowPadding + metrics_.valueShift);
  if (local.y() < 0) return 0;
  const QTextLayout& layout = *lines.valueLines.layout;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    if (local.y() < line.y() + line.height() + kValueLineSpacing) return line.xToCursor(local.x());
  }
  return static_cast<int>(lines.value.text.size());
}

void HeaderRowsView::updateRow(int row) {
  if (row >= 0 && row < rowCount()) update(rowRect(row));
}

QString HeaderRowsView::selectedText() const {
  if (selectionRow_ < 0 || selectionRow_ >= rowCount() || anchor_ == cursor_) return {};
  const int from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  return preparedValue(selectionRow_).text.mid(from, to - from);
}

void HeaderRowsView::selectValue(int row) {
  if (row < 0 || row >= rowCount()) return;
  setValueSelection(row, 0, static_cast<int>(linesOf(row).value.text.size()));
}

std::pair<int, int> HeaderRowsView::valueSelection() const {
  if (selectionRow_ < 0) return {0, 0};
  return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)};
}

void HeaderRowsView::setValueSelection(int row, int anchor, int cursor) {
  if (row < 0 || row >= rowCount()) return;
  const int rowBefore = selectionRow_, cursorBefore = cursor_;
  const auto selectionBefore = valueSelection();
  const int length = static_cast<int>(linesOf(row).value.text.size());
  updateRow(selectionRow_);
  selectionRow_ = row;
  anchor_ = std::clamp(anchor, 0, length);
  cursor_ = std::clamp(cursor, 0, length);
  caretGoalX_ = -1;
  updateRow(row);
  announceCaret(rowBefore, selectionBefore, cursorBefore);
}

void HeaderRowsView::copy() const {
  const QString selected = selectedText();
  if (!selected.isEmpty()) QGuiApplication::clipboard()->setText(selected);
}

void HeaderRowsView::selectAll() { selectValue(selectionRow_); }

QRect HeaderRowsView::valueCharacterRect(int row, int position) {
  if (row < 0 || row >= rowCount()) return {};
  const RowLines& lines = linesOf(row);
  const int length = static_cast<int>(lines.value.text.size());
  if (position < 0 || position > length) return {};
  const QTextLine line = lines.valueLines.layout->lineForTextPosition(position);
  if (!line.isValid()) return {};
  const qreal x = line.cursorToX(position), next = line.cursorToX(std::min(position + 1, length));
  const QPointF origin(kValueX + x, rowTop(row) + kRowPadding + metrics_.valueShift + line.y());
  return QRectF(origin, QSizeF(std::max<qreal>(1, next - x), line.height())).toAlignedRect();
}

std::optional<NimbraTextBoundaries::Span> HeaderRowsView::valueDrawnRow(int row, int position) {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  const RowLines& lines = linesOf(row);
  return NimbraTextBoundaries::rowOfLayout(*lines.valueLines.layout, 0, static_cast<int>(lines.value.text.size()),
                                           position);
}

QRectF HeaderRowsView::valueFocusRect(int row, const RowLines& lines) const {
  const qreal top = rowTop(row) + kRowPadding + metrics_.valueShift - kPayloadFocusMargin;
  const qreal height = std::ceil(lines.valueLines.height - kValueLineSpacing) + 2 * kPayloadFocusMargin;
  return {kValueX - kPayloadFocusMargin - 2.0, top, width() - (kValueX - kPayloadFocusMargin - 2.0), height};
}

void HeaderRowsView::announceCaret(int rowBefore, std::pair<int, int> selectionBefore, int cursorBefore) const {
  if (!QAccessible::isActive() || selectionRow_ < 0) return;
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(const_cast<HeaderRowsView*>(this));
  QAccessibleInterface* cell =
      table && table->tableInterface() ? table->tableInterface()->cellAt(selectionRow_, 1) : nullptr;
  if (!cell) return;
  const bool newCell = rowBefore != selectionRow_;
  if (newCell && hasFocus()) {
    QAccessibleEvent focus(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
  if (newCell || cursor_ != cursorBefore) {
    QAccessibleTextCursorEvent caret(cell, cursor_);
    QAccessible::updateAccessibility(&caret);
  }
  const auto selection = valueSelection();
  if (newCell ? selection.second > selection.first
              : selection != selectionBefore &&
                    (selection.second > selection.first || selectionBefore.second > selectionBefore.first)) {
    QAccessibleTextSelectionEvent selected(cell, selection.first, selection.second);
    selected.setCursorPosition(cursor_);
    QAccessible::updateAccessibility(&selected);
  }
}

// --- Keyboard ---

int HeaderRowsView::rowOnePageFrom(int row, bool down) const {
  const QRect visible = visibleRegion().boundingRect();
  const qreal page = std::max<qreal>(metrics_.valueLine, visible.isEmpty() ? height() : visible.height());
  const qreal y = rowTop(row) + (down ? page : -page);
  if (y < 0) return 0;
  return std::min(rowCount() - 1, rowAt(y));
}

std::pair<int, int> HeaderRowsView::caretTarget(PayloadCaretMove move, bool extend) {
  const int row = selectionRow_;
  const int last = rowCount() - 1;
  const RowLines& lines = linesOf(row);
  const QTextLayout& layout = *lines.valueLines.layout;
  const int length = static_cast<int>(lines.value.text.size());
  const int position = std::clamp(cursor_, 0, length);
  const QTextLine line = layout.lineForTextPosition(position);
  const auto previousRowEnd = [&]() -> std::pair<int, int> {
    if (extend || row == 0) return {row, position};
    return {row - 1, static_cast<int>(linesOf(row - 1).value.text.size())};
  };
  const auto nextRowStart = [&]() -> std::pair<int, int> {
    if (extend || row == last) return {row, position};
    return {row + 1, 0};
  };
  // A row entered from above or below, on its first or last line, in the column kept.
  const auto entered = [&](int target, bool fromAbove) -> std::pair<int, int> {
    const QTextLayout& other = *linesOf(target).valueLines.layout;
    if (other.lineCount() == 0) return {target, 0};
    return {target, other.lineAt(fromAbove ? 0 : other.lineCount() - 1).xToCursor(caretGoalX_)};
  };
  switch (move) {
    case PayloadCaretMove::previousCharacter:
      return position > 0 ? std::pair{row, layout.previousCursorPosition(position)} : previousRowEnd();
    case PayloadCaretMove::nextCharacter:
      return position < length ? std::pair{row, layout.nextCursorPosition(position)} : nextRowStart();
    case PayloadCaretMove::previousWord:
      return position > 0 ? std::pair{row, layout.previousCursorPosition(position, QTextLayout::SkipWords)}
                          : previousRowEnd();
    case PayloadCaretMove::nextWord:
      return position < length ? std::pair{row, layout.nextCursorPosition(position, QTextLayout::SkipWords)}
                               : nextRowStart();
    case PayloadCaretMove::lineStart: return {row, line.isValid() ? line.textStart() : 0};
    case PayloadCaretMove::lineEnd: {
      if (!line.isValid()) return {row, length};
      int end = line.textStart() + line.textLength();
      // A wrapped line ends before the blank it broke at, or the caret would show on the next.
      if (line.lineNumber() + 1 < layout.lineCount() && end > line.textStart() &&
          lines.value.text.at(end - 1).isSpace())
        --end;
      return {row, end};
    }
    case PayloadCaretMove::textStart: return extend ? std::pair{row, 0} : std::pair{0, 0};
    case PayloadCaretMove::textEnd:
      return extend ? std::pair{row, length} : std::pair{last, static_cast<int>(linesOf(last).value.text.size())};
    case PayloadCaretMove::previousLine:
    case PayloadCaretMove::nextLine: {
      const bool down = move == PayloadCaretMove::nextLine;
      if (!line.isValid()) return {row, position};
      if (caretGoalX_ < 0) caretGoalX_ = line.cursorToX(position);
      const int target = line.lineNumber() + (down ? 1 : -1);
      if (target >= 0 && target < layout.lineCount()) return {row, layout.lineAt(target).xToCursor(caretGoalX_)};
      // Past the value's first or last line: selecting stops at its start or end, moving goes on
      // to the row above or below.
      if (extend) return {row, down ? length : 0};
      if (down ? row == last : row == 0) return {row, down ? length : 0};
      return entered(down ? row + 1 : row - 1, down);
    }
    case PayloadCaretMove::previousPage:
    case PayloadCaretMove::nextPage: {
      const bool down = move == PayloadCaretMove::nextPage;
      if (extend) return {row, down ? length : 0};
      if (caretGoalX_ < 0 && line.isValid()) caretGoalX_ = line.cursorToX(position);
      const int target = rowOnePageFrom(row, down);
      if (target == row) return {row, down ? length : 0};
      return entered(target, !down);
    }
  }
  return {row, position};
}

void HeaderRowsView::placeCaret(int row, int position, bool extend) {
  const int rowBefore = selectionRow_, cursorBefore = cursor_;
  const auto selectionBefore = valueSelection();
  if (row != selectionRow_ || !extend) anchor_ = position;
  updateRow(selectionRow_);
  selectionRow_ = row;
  cursor_ = position;
  updateRow(row);
  // The caret's row takes its exact height before it is scrolled to.
  const qreal estimated = rows_[static_cast<std::size_t>(row)].height;
  measure(row);
  if (rows_[static_cast<std::size_t>(row)].height != estimated) {
    updateTops();
    cachedHeightWidth_ = -1;
    updateGeometry();
    update();
  }
  revealInScrollAreas(this, valueCharacterRect(row, position));
  announceCaret(rowBefore, selectionBefore, cursorBefore);
}

void HeaderRowsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || rows_.empty()) return QWidget::mousePressEvent(event);
  const int row = rowAt(event->position().y());
  // Names are not selectable: a press on one clears the selection and leaves the caret at the
  // start of the value beside it.
  if (event->position().x() < kValueX) {
    setValueSelection(row, 0, 0);
    return;
  }
  const int position = valuePositionAt(row, event->position());
  const bool extend = (event->modifiers() & Qt::ShiftModifier) && row == selectionRow_;
  setValueSelection(row, extend ? anchor_ : position, position);
  selecting_ = true;
}

void HeaderRowsView::mouseMoveEvent(QMouseEvent* event) {
  if (selecting_ && (event->buttons() & Qt::LeftButton)) {
    setValueSelection(selectionRow_, anchor_, valuePositionAt(selectionRow_, event->position()));
    return;
  }
  setCursor(event->position().x() < kValueX ? Qt::ArrowCursor : Qt::IBeamCursor);
  QWidget::mouseMoveEvent(event);
}

void HeaderRowsView::mouseReleaseEvent(QMouseEvent* event) {
  selecting_ = false;
  QWidget::mouseReleaseEvent(event);
}

void HeaderRowsView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || rows_.empty() || event->position().x() < kValueX)
    return QWidget::mouseDoubleClickEvent(event);
  const int row = rowAt(event->position().y());
  const int position = valuePositionAt(row, event->position());
  const auto [begin, end] = payloadWordAround(linesOf(row).value.text, position);
  setValueSelection(row, begin, end);
  selecting_ = false;
}

bool HeaderRowsView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && isPayloadTextShortcut(static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void HeaderRowsView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  const auto key = payloadCaretKey(event);
  if (!key || rows_.empty()) return QWidget::keyPressEvent(event);
  if (selectionRow_ < 0) setValueSelection(0, 0, 0);
  if (!isVerticalCaretMove(key->move)) caretGoalX_ = -1;
  const auto [begin, end] = valueSelection();
  // An arrow without Shift leaves a selection at its own end.
  if (!key->extendsSelection && end > begin && key->move == PayloadCaretMove::previousCharacter) {
    placeCaret(selectionRow_, begin, false);
  } else if (!key->extendsSelection && end > begin && key->move == PayloadCaretMove::nextCharacter) {
    placeCaret(selectionRow_, end, false);
  } else {
    const auto [row, position] = caretTarget(key->move, key->extendsSelection);
    placeCaret(row, position, key->extendsSelection);
  }
}

void HeaderRowsView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Reached by Tab, the keyboard starts in the first value.
  if (selectionRow_ < 0 && !rows_.empty()) {
    selectionRow_ = 0;
    anchor_ = cursor_ = 0;
  }
  updateRow(selectionRow_);
  // The toolkit announces the table itself once this returns; the value the caret is in is
  // announced after it, so a screen reader ends up in the value.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (hasFocus()) announceCaret(-1, {0, 0}, -1);
      },
      Qt::QueuedConnection);
}

void HeaderRowsView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  updateRow(selectionRow_);
}

void HeaderRowsView::contextMenuEvent(QContextMenuEvent* event) {
  if (rows_.empty() || event->pos().x() < kValueX) return QWidget::contextMenuEvent(event);
  const int row = rowAt(event->pos().y());
  execPayloadTextMenu(
      this, event->globalPos(), !selectedText().isEmpty(), [this] { copy(); },
      [this, row] { selectValue(row); });
}

}  // namespace nimbra
