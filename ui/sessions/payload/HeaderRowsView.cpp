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
  setFocusPolicy(Qt::ClickFocus);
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
  invalidateGeometry();
  if (QAccessible::isActive()) {
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
  }
}

qreal HeaderRowsView::valueWidthFor(int width) const { return std::max(kMinimumValueWidth, width - kValueX); }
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
    lines.valueLines.layout->draw(&painter, QPointF(kValueX, y + kRowPadding + metrics_.valueShift), selections);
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
  updateRow(selectionRow_);
  selectionRow_ = row;
  anchor_ = 0;
  cursor_ = static_cast<int>(preparedValue(row).text.size());
  updateRow(row);
}

void HeaderRowsView::copySelection() const {
  const QString selected = selectedText();
  if (!selected.isEmpty()) QGuiApplication::clipboard()->setText(selected);
}

void HeaderRowsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || rows_.empty()) return QWidget::mousePressEvent(event);
  const int row = rowAt(event->position().y());
  updateRow(selectionRow_);
  // Names are not selectable: a press on one only clears the selection.
  if (event->position().x() < kValueX) {
    selectionRow_ = -1;
    return;
  }
  const int position = valuePositionAt(row, event->position());
  if (!(event->modifiers() & Qt::ShiftModifier) || row != selectionRow_) anchor_ = position;
  selectionRow_ = row;
  cursor_ = position;
  selecting_ = true;
  updateRow(row);
}

void HeaderRowsView::mouseMoveEvent(QMouseEvent* event) {
  if (selecting_ && (event->buttons() & Qt::LeftButton)) {
    cursor_ = valuePositionAt(selectionRow_, event->position());
    updateRow(selectionRow_);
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
  updateRow(selectionRow_);
  selectionRow_ = row;
  anchor_ = begin;
  cursor_ = end;
  selecting_ = false;
  updateRow(row);
}

void HeaderRowsView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copySelection();
    return;
  }
  if (event->matches(QKeySequence::SelectAll) && selectionRow_ >= 0) {
    selectValue(selectionRow_);
    return;
  }
  QWidget::keyPressEvent(event);
}

void HeaderRowsView::contextMenuEvent(QContextMenuEvent* event) {
  if (rows_.empty() || event->pos().x() < kValueX) return QWidget::contextMenuEvent(event);
  const int row = rowAt(event->pos().y());
  execPayloadTextMenu(
      this, event->globalPos(), !selectedText().isEmpty(), [this] { copySelection(); },
      [this, row] { selectValue(row); });
}

}  // namespace nimbra
