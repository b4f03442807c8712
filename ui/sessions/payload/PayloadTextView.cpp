#include "ui/sessions/payload/PayloadTextView.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/sessions/payload/PayloadAccessibility.h"

namespace nimbra {

namespace {

constexpr qreal kUnwrappedLineWidth = 1e7;

// The ranges [begin, end) of the characters whose style differs between two run lists, each
// ordered by position; a character no run covers has no style.
std::vector<std::pair<int, int>> restyledRanges(const std::vector<PreparedText::Run>& before,
                                                const std::vector<PreparedText::Run>& after, int length) {
  struct Cursor {
    const std::vector<PreparedText::Run>& runs;
    std::size_t index = 0;
    // The run covering `position`, if any; skips the runs that end at or before it.
    const PreparedText::Run* at(int position) {
      while (index < runs.size() && runs[index].begin + runs[index].length <= position) ++index;
      return index < runs.size() && runs[index].begin <= position ? &runs[index] : nullptr;
    }
    // Where the style may change next after `position`.
    int nextBoundary(int position, int length) const {
      if (index >= runs.size()) return length;
      return runs[index].begin > position ? runs[index].begin : runs[index].begin + runs[index].length;
    }
  };
  Cursor a{before}, b{after};
  std::vector<std::pair<int, int>> ranges;
  for (int position = 0; position < length;) {
    const PreparedText::Run* x = a.at(position);
    const PreparedText::Run* y = b.at(position);
    const int next = std::min({a.nextBoundary(position, length), b.nextBoundary(position, length), length});
    const bool same = x && y ? x->style == y->style : x == y;
    if (!same) {
      if (!ranges.empty() && ranges.back().second == position) ranges.back().second = next;
      else ranges.emplace_back(position, next);
    }
    position = next;
  }
  return ranges;
}

}  // namespace

PayloadTextView::PayloadTextView(QWidget* parent) : QWidget(parent) {
  installPayloadAccessibility();
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  applyFocusMargins();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  font_ = font();
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] {
    if (formats_) invalidateLayouts();
  });
}

PayloadTextView::~PayloadTextView() = default;

void PayloadTextView::setWrapping(Wrapping wrapping) {
  if (wrapping == wrapping_) return;
  wrapping_ = wrapping;
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(wrapping == Wrapping::wrapped);
  setSizePolicy(policy);
  invalidateLayouts();
}

void PayloadTextView::setBaseFont(const QFont& font) {
  font_ = font;
  invalidateLayouts();
}

void PayloadTextView::setStyleFormats(StyleFormats formats) {
  formats_ = std::move(formats);
  invalidateLayouts();
}

void PayloadTextView::setText(PreparedText text) {
  if (text.text == text_.text) {
    restyle(std::move(text.runs));
    return;
  }
  const int unchanged = unchangedPrefix(text);
  text_ = std::move(text);
  if (std::max(anchor_, cursor_) > unchanged) anchor_ = cursor_ = -1;
  const std::size_t kept = rebuildParagraphs(unchanged);
  if (kept == 0) {
    invalidateLayouts();
    return;
  }
  // The kept lines stay laid out; only the new ones are estimated and laid out in steps.
  layoutTimer_.stop();
  const qreal advance = QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0'));
  const qreal line = lineHeight(), width = layoutWidth();
  for (auto& paragraph : paragraphs_)
    if (!paragraph.layout) estimate(paragraph, advance, line, width);
  nextToLayOut_ = std::min(nextToLayOut_, kept);
  pendingLayout_ = paragraphs_.size() - nextToLayOut_;
  const qreal previousHeight = totalHeight_, previousWidth = contentWidth_;
  updateTops();
  if (totalHeight_ != previousHeight || contentWidth_ != previousWidth) {
    updateGeometry();
    emit contentSizeChanged();
  }
  update();
  startLayoutSteps();
}

void PayloadTextView::restyle(std::vector<PreparedText::Run> runs) {
  if (runs == text_.runs) return;
  // Search highlights come and go with the query while the text stays: only the lines whose
  // styles changed are laid out again, and their old layouts stay (and are drawn) until then.
  const auto ranges = restyledRanges(text_.runs, runs, static_cast<int>(text_.text.size()));
  text_.runs = std::move(runs);
  if (ranges.empty()) return;
  if (std::max(anchor_, cursor_) > ranges.front().first) anchor_ = cursor_ = -1;
  const QRect visible = visibleRegion().boundingRect().translated(-contentsRect().topLeft());
  QRect exposedChange;
  std::size_t first = paragraphs_.size();
  auto range = ranges.begin();
  for (std::size_t i = 0; i < paragraphs_.size() && range != ranges.end(); ++i) {
    Paragraph& paragraph = paragraphs_[i];
    const int end = paragraph.begin + paragraph.length;
    while (range != ranges.end() && range->second <= paragraph.begin) ++range;
    if (range == ranges.end() || range->first >= end) continue;
    paragraph.generation = 0;
    first = std::min(first, i);
    const QRect area(0, static_cast<int>(std::floor(tops_[i])), width(),
                     static_cast<int>(std::ceil(paragraph.height)) + 1);
    if (area.intersects(visible)) exposedChange |= area;
  }
  if (first == paragraphs_.size()) return;
  nextToLayOut_ = std::min(nextToLayOut_, first);
  pendingLayout_ = paragraphs_.size() - nextToLayOut_;
  if (!exposedChange.isEmpty()) update(exposedChange.translated(contentsRect().topLeft()));
  startLayoutSteps();
}

int PayloadTextView::unchangedPrefix(const PreparedText& next) const {
  const QString& before = text_.text;
  const auto* a = before.constData();
  const auto* b = next.text.constData();
  const qsizetype shorter = std::min(before.size(), next.text.size());
  const int sameText = static_cast<int>(std::mismatch(a, a + shorter, b).first - a);
  // Styles agree up to the first run that differs (runs are ordered and cover the text).
  const auto [oldRun, newRun] = std::mismatch(text_.runs.begin(), text_.runs.end(), next.runs.begin(), next.runs.end());
  int sameStyle = sameText;
  if (oldRun != text_.runs.end() && newRun != next.runs.end()) {
    // A run that grew (the last one, as text is appended) still styles its old part alike.
    const bool sameStart = oldRun->begin == newRun->begin && oldRun->style == newRun->style;
    sameStyle = sameStart ? oldRun->begin + std::min(oldRun->length, newRun->length) : std::min(oldRun->begin, newRun->begin);
  } else if (oldRun != text_.runs.end()) {
    sameStyle = oldRun->begin;
  } else if (newRun != next.runs.end()) {
    sameStyle = newRun->begin;
  }
  return std::max(0, std::min(sameText, sameStyle));
}

void PayloadTextView::setSelectable(bool selectable) {
  if (selectable == selectable_) return;
  selectable_ = selectable;
  setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
  setFocusPolicy(selectable ? Qt::StrongFocus : Qt::NoFocus);
  applyFocusMargins();
  if (!selectable) anchor_ = cursor_ = -1;
  invalidateLayouts();
}

void PayloadTextView::setDrawsFocusRing(bool draws) {
  if (draws == drawsFocusRing_) return;
  drawsFocusRing_ = draws;
  applyFocusMargins();
  invalidateLayouts();
}

void PayloadTextView::applyFocusMargins() {
  const int margin = selectable_ && drawsFocusRing_ ? kPayloadFocusMargin : 0;
  setContentsMargins(margin, margin, margin, margin);
}

void PayloadTextView::setKeptControls(KeptControls kept) {
  if (kept == kept_) return;
  kept_ = kept;
  anchor_ = cursor_ = -1;
  if (!paragraphs_.empty()) rebuildParagraphs(0);
  invalidateLayouts();
}

void PayloadTextView::setLineSpacing(int spacing) {
  lineSpacing_ = spacing;
  invalidateLayouts();
}

void PayloadTextView::setMaximumLineCount(int lines) {
  maximumLines_ = std::max(0, lines);
  invalidateLayouts();
}

std::size_t PayloadTextView::rebuildParagraphs(int unchanged) {
  // A paragraph is kept when its line break lies in the unchanged part too; the last paragraph
  // of the old text has none and is split again with what follows it.
  std::size_t kept = 0;
  while (kept < paragraphs_.size() && paragraphs_[kept].begin + paragraphs_[kept].length < unchanged) ++kept;
  const QString& text = text_.text;
  const qsizetype size = text.size();
  qsizetype begin = 0;
  if (kept > 0) {
    const Paragraph& last = paragraphs_[kept - 1];
    begin = last.begin + last.length;
    if (text[begin] == u'\r' && begin + 1 < size && text[begin + 1] == u'\n') ++begin;
    ++begin;
  }
  // The layouts of the lines that go are let go of in the layout steps: a long text dropped at
  // once (another payload shown) would hold the main thread as long as laying it out in one go.
  for (std::size_t i = kept; i < paragraphs_.size(); ++i)
    if (paragraphs_[i].layout) retired_.push_back(std::move(paragraphs_[i].layout));
  paragraphs_.resize(kept);
  // Line breaks end a paragraph only where they are shown as such.
  const bool breaksLines = kept_ == KeptControls::tabsAndLineBreaks;
  for (qsizetype i = begin; i <= size; ++i) {
    const bool end = i == size;
    if (!end && (!breaksLines || (text[i] != u'\n' && text[i] != u'\r'))) continue;
    paragraphs_.push_back(Paragraph{static_cast<int>(begin), static_cast<int>(i - begin), nullptr, 0, 0});
    if (!end && text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  return kept;
}

qreal PayloadTextView::lineHeight() const { return measuredLineHeight_ + lineSpacing_; }

void PayloadTextView::measureLineHeight() {
  // The height of a real laid-out line, so estimates of lines not laid out yet match the lines
  // that replace them and the view keeps its height while the steps go on.
  measuredLineHeight_ = payloadLineHeight(font_);
}

qreal PayloadTextView::layoutWidth() const {
  if (wrapping_ == Wrapping::unwrapped) return kUnwrappedLineWidth;
  return std::max(40, contentsRect().width());
}

void PayloadTextView::estimate(Paragraph& paragraph, qreal advance, qreal lineHeight, qreal width) const {
  paragraph.naturalWidth = payloadTextColumns(text_.text.constData() + paragraph.begin, paragraph.length) * advance;
  const qreal lines = wrapping_ == Wrapping::wrapped ? std::max<qreal>(1, std::ceil(paragraph.naturalWidth / width)) : 1;
  paragraph.height = lines * lineHeight;
}

void PayloadTextView::invalidateLayouts() {
  layoutTimer_.stop();
  measureLineHeight();
  // Old layouts stay until their paragraph is laid out again: dropping a thousand of them at
  // once would hold the main thread longer than laying them out step by step does.
  ++generation_;
  const qreal advance = QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0'));
  const qreal line = lineHeight(), width = layoutWidth();
  for (auto& paragraph : paragraphs_) estimate(paragraph, advance, line, width);
  laidOutWidth_ = layoutWidth();
  nextToLayOut_ = 0;
  pendingLayout_ = paragraphs_.size();
  const qreal previousHeight = totalHeight_, previousWidth = contentWidth_;
  updateTops();
  updateGeometry();
  // The estimates are usually exact, so the steps that follow may never change the size again.
  if (totalHeight_ != previousHeight || contentWidth_ != previousWidth) emit contentSizeChanged();
  update();
  startLayoutSteps();
}

void PayloadTextView::layOut(Paragraph& paragraph) const {
  QString shown = text_.text.mid(paragraph.begin, paragraph.length);
  makeDisplaySafe(shown, kept_);
  // Lines already used by the paragraphs above count against the limit.
  int budget = -1;
  if (maximumLines_ > 0) {
    int used = 0;
    for (const auto& other : paragraphs_) {
      if (&other == &paragraph) break;
      used += isLaidOut(other) ? other.layout->lineCount() : 1;
    }
    budget = std::max(0, maximumLines_ - used);
  }
  auto laidOut = layOutPayloadParagraph(
      shown, font_, payloadFormatRanges(text_.runs, paragraph.begin, paragraph.begin + paragraph.length, formats_),
      wrapping_ == Wrapping::wrapped, layoutWidth(), lineSpacing_, budget);
  paragraph.height = laidOut.height;
  paragraph.naturalWidth = laidOut.naturalWidth;
  paragraph.layout = std::move(laidOut.layout);
  paragraph.generation = generation_;
  ++layoutCount_;
}

void PayloadTextView::startLayoutSteps() {
  if (layoutHeld_) return;
  if ((pendingLayout_ > 0 || !retired_.empty()) && !layoutTimer_.isActive()) layoutTimer_.start(0, this);
}

void PayloadTextView::setLayoutHeld(bool held) {
  if (held == layoutHeld_) return;
  layoutHeld_ = held;
  if (held) {
    layoutTimer_.stop();
  } else {
    startLayoutSteps();
  }
}

void PayloadTextView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != layoutTimer_.timerId()) return QWidget::timerEvent(event);
  layoutStep();
}

void PayloadTextView::layoutStep() {
  QElapsedTimer clock;
  clock.start();
  // Lines off screen are drawn later anyway; a repaint is needed only when a height changed at
  // or above the bottom of what is visible.
  qreal firstChange = std::numeric_limits<qreal>::max();
  // Layouts of a text no longer shown go first, a share of the step at a time.
  while (!retired_.empty() && clock.elapsed() < kLayoutSliceMilliseconds) {
    const std::size_t batch = std::min<std::size_t>(retired_.size(), 64);
    retired_.resize(retired_.size() - batch);
  }
  while (nextToLayOut_ < paragraphs_.size() && clock.elapsed() < kLayoutSliceMilliseconds) {
    const std::size_t index = nextToLayOut_++;
    Paragraph& paragraph = paragraphs_[index];
    if (!isLaidOut(paragraph)) {
      const qreal estimated = paragraph.height;
      layOut(paragraph);
      if (paragraph.height != estimated) firstChange = std::min(firstChange, tops_[index]);
    }
  }
  const qreal previousHeight = totalHeight_, previousWidth = contentWidth_;
  updateTops();
  pendingLayout_ = paragraphs_.size() - nextToLayOut_;
  if (pendingLayout_ == 0 && retired_.empty()) layoutTimer_.stop();
  if (totalHeight_ != previousHeight || contentWidth_ != previousWidth) {
    updateGeometry();
    emit contentSizeChanged();
  }
  const QRect visible = visibleRegion().boundingRect().translated(-contentsRect().topLeft());
  if (!visible.isEmpty() && firstChange <= visible.bottom()) update();
}

void PayloadTextView::completeLayout() {
  while (pendingLayout_ > 0) layoutStep();
  retired_.clear();
}

void PayloadTextView::updateTops() {
  tops_.resize(paragraphs_.size() + 1);
  qreal y = 0, widest = 0;
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    tops_[i] = y;
    y += paragraphs_[i].height;
    widest = std::max(widest, paragraphs_[i].naturalWidth);
  }
  tops_[paragraphs_.size()] = y;
  totalHeight_ = paragraphs_.empty() ? 0 : y - lineSpacing_;
  contentWidth_ = widest;
}

QSize PayloadTextView::sizeHint() const {
  const QMargins margins = contentsMargins();
  const int height = static_cast<int>(std::ceil(totalHeight_)) + margins.top() + margins.bottom();
  if (wrapping_ == Wrapping::unwrapped)
    return {static_cast<int>(std::ceil(contentWidth_)) + 2 + margins.left() + margins.right(), height};
  return {QWidget::sizeHint().width(), height};
}

QSize PayloadTextView::minimumSizeHint() const {
  if (wrapping_ == Wrapping::unwrapped) return sizeHint();
  return {40, sizeHint().height()};
}

int PayloadTextView::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const int inner = width - margins.left() - margins.right();
  if (std::abs(inner - laidOutWidth_) < 0.5 || wrapping_ == Wrapping::unwrapped) return sizeHint().height();
  // An estimate for a width not laid out yet; the resize to it lays the lines out again.
  qreal height = 0;
  const qreal effective = std::max(40, inner);
  for (const auto& paragraph : paragraphs_) height += std::max<qreal>(1, std::ceil(paragraph.naturalWidth / effective));
  return static_cast<int>(std::ceil(height * lineHeight() - (paragraphs_.empty() ? 0 : lineSpacing_))) +
         margins.top() + margins.bottom();
}

void PayloadTextView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (wrapping_ == Wrapping::wrapped && std::abs(layoutWidth() - laidOutWidth_) >= 0.5) invalidateLayouts();
}

int PayloadTextView::paragraphAt(qreal y) const {
  if (paragraphs_.empty()) return -1;
  const auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
  return std::max(0, static_cast<int>(it - tops_.begin()) - 1);
}

void PayloadTextView::paintEvent(QPaintEvent* event) {
  if (paragraphs_.empty()) return;
  QPainter painter(this);
  const QPoint origin = contentsRect().topLeft();
  painter.translate(origin);
  const QRect exposed = event->rect().translated(-origin);
  const int selectionBegin = std::min(anchor_, cursor_), selectionEnd = std::max(anchor_, cursor_);
  QTextCharFormat selectionFormat;
  selectionFormat.setBackground(palette().highlight());
  selectionFormat.setForeground(palette().highlightedText());
  // The caret shows where the keyboard selects from, while the view has the focus.
  const bool caretShown = selectable_ && hasFocus();
  const int caret = cursorPosition();
  const int caretParagraph = caretShown ? paragraphOf(caret) : -1;
  const QColor caretColor = NimbraPalette::current().primaryText();

  bool heightsChanged = false;
  int index = paragraphAt(exposed.top());
  qreal y = tops_[static_cast<std::size_t>(index)];
  for (; index < static_cast<int>(paragraphs_.size()) && y <= exposed.bottom(); ++index) {
    Paragraph& paragraph = paragraphs_[static_cast<std::size_t>(index)];
    if (!isLaidOut(paragraph)) {
      const qreal estimated = paragraph.height;
      layOut(paragraph);
      heightsChanged = heightsChanged || paragraph.height != estimated;
    }
    QList<QTextLayout::FormatRange> selections;
    if (selectionBegin >= 0 && selectionEnd > selectionBegin) {
      const int from = std::max(selectionBegin, paragraph.begin);
      const int to = std::min(selectionEnd, paragraph.begin + paragraph.length);
      if (to > from) selections.push_back({from - paragraph.begin, to - from, selectionFormat});
    }
    paragraph.layout->draw(&painter, QPointF(0, y), selections, exposed);
    if (caretParagraph == index) {
      const int local = caret - paragraph.begin;
      const QTextLine line = paragraph.layout->lineForTextPosition(local);
      if (line.isValid())
        painter.fillRect(QRectF(line.cursorToX(local), y + line.y(), 1, line.height()), caretColor);
    }
    y += paragraph.height;
  }
  if (drawsFocusRing_ && nimbraShowsFocusRing(this)) {
    painter.resetTransform();
    paintNimbraFocusRing(painter, QRectF(rect()), kPayloadFocusRingRadius);
  }
  if (heightsChanged) {
    const qreal previousHeight = totalHeight_;
    updateTops();
    if (totalHeight_ != previousHeight) {
      updateGeometry();
      emit contentSizeChanged();
    }
    update();
  }
}

int PayloadTextView::positionAt(const QPointF& widgetPoint) {
  if (paragraphs_.empty()) return 0;
  const QPointF point = widgetPoint - QPointF(contentsRect().topLeft());
  if (point.y() < 0) return 0;
  if (point.y() >= tops_.back()) return static_cast<int>(text_.text.size());
  const int index = paragraphAt(point.y());
  Paragraph& paragraph = paragraphs_[static_cast<std::size_t>(index)];
  if (!isLaidOut(paragraph)) layOut(paragraph);
  const qreal localY = point.y() - tops_[static_cast<std::size_t>(index)];
  QTextLayout& layout = *paragraph.layout;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    if (localY < line.y() + line.height() + lineSpacing_ || i + 1 == layout.lineCount())
      return paragraph.begin + line.xToCursor(point.x());
  }
  return paragraph.begin + paragraph.length;
}

QString PayloadTextView::selectedText() const {
  if (anchor_ < 0 || cursor_ == anchor_) return {};
  const int from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  return text_.text.mid(from, to - from);
}

void PayloadTextView::selectAll() { setSelectionAndCaret(0, static_cast<int>(text_.text.size())); }

QString PayloadTextView::shownText() const {
  QString shown = text_.text;
  makeDisplaySafe(shown, kept_);
  return shown;
}

QString PayloadTextView::shownText(int begin, int end) const {
  QString shown = text_.text.mid(begin, end - begin);
  makeDisplaySafe(shown, kept_);
  return shown;
}

std::pair<int, int> PayloadTextView::selection() const {
  if (anchor_ < 0) return {std::max(0, cursor_), std::max(0, cursor_)};
  return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)};
}

void PayloadTextView::setSelection(int begin, int end) { setSelectionAndCaret(begin, end); }

void PayloadTextView::setSelectionAndCaret(int anchor, int cursor) {
  const auto before = selection();
  const int cursorBefore = cursor_;
  const int length = static_cast<int>(text_.text.size());
  anchor_ = std::clamp(anchor, 0, length);
  cursor_ = std::clamp(cursor, 0, length);
  caretGoalX_ = -1;
  update();
  announceSelection(before, cursorBefore);
}

void PayloadTextView::announceSelection(std::pair<int, int> before, int cursorBefore) const {
  if (!QAccessible::isActive()) return;
  auto* self = const_cast<PayloadTextView*>(this);
  if (cursor_ != cursorBefore) {
    QAccessibleTextCursorEvent event(self, cursorPosition());
    QAccessible::updateAccessibility(&event);
  }
  const auto after = selection();
  if (after != before && (after.second > after.first || before.second > before.first)) {
    QAccessibleTextSelectionEvent event(self, after.first, after.second);
    event.setCursorPosition(cursorPosition());
    QAccessible::updateAccessibility(&event);
  }
}

int PayloadTextView::paragraphOf(int position) const {
  if (paragraphs_.empty()) return -1;
  const auto it = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), position,
                                   [](int p, const Paragraph& paragraph) { return p < paragraph.begin; });
  return std::max(0, static_cast<int>(it - paragraphs_.begin()) - 1);
}

QRect PayloadTextView::characterRect(int position) {
  const int index = paragraphOf(position);
  if (index < 0 || position < 0 || position > static_cast<int>(text_.text.size())) return {};
  Paragraph& paragraph = paragraphs_[static_cast<std::size_t>(index)];
  if (!isLaidOut(paragraph)) layOut(paragraph);
  const int local = std::clamp(position - paragraph.begin, 0, paragraph.length);
  const QTextLine line = paragraph.layout->lineForTextPosition(local);
  if (!line.isValid()) return {};
  const qreal x = line.cursorToX(local), next = line.cursorToX(std::min(local + 1, paragraph.length));
  const QPointF origin = QPointF(contentsRect().topLeft()) + QPointF(0, tops_[static_cast<std::size_t>(index)]);
  return QRectF(origin + QPointF(x, line.y()), QSizeF(std::max<qreal>(1, next - x), line.height())).toAlignedRect();
}

std::optional<NimbraTextBoundaries::Span> PayloadTextView::drawnRow(int position) {
  const int index = paragraphOf(position);
  if (index < 0 || position < 0 || position > static_cast<int>(text_.text.size())) return std::nullopt;
  const Paragraph& paragraph = laidOutParagraph(index);
  return NimbraTextBoundaries::rowOfLayout(*paragraph.layout, paragraph.begin, paragraph.length, position);
}

void PayloadTextView::copy() const {
  const QString selected = selectedText();
  if (!selected.isEmpty()) QGuiApplication::clipboard()->setText(selected);
}

PayloadTextView::Paragraph& PayloadTextView::laidOutParagraph(int index) {
  Paragraph& paragraph = paragraphs_[static_cast<std::size_t>(index)];
  if (!isLaidOut(paragraph)) layOut(paragraph);
  return paragraph;
}

int PayloadTextView::caretTarget(PayloadCaretMove move, int from) {
  const int length = static_cast<int>(text_.text.size());
  const int index = paragraphOf(from);
  if (index < 0) return 0;
  const int count = static_cast<int>(paragraphs_.size());
  Paragraph& paragraph = laidOutParagraph(index);
  const int local = std::clamp(from - paragraph.begin, 0, paragraph.length);
  const QTextLayout& layout = *paragraph.layout;
  const QTextLine line = layout.lineForTextPosition(local);
  // Characters and words stop at the ends of a paragraph, then go on past its line break.
  const auto previousEnd = [&] {
    if (index == 0) return from;
    const Paragraph& previous = paragraphs_[static_cast<std::size_t>(index - 1)];
    return previous.begin + previous.length;
  };
  const auto nextBegin = [&] { return index + 1 < count ? paragraphs_[static_cast<std::size_t>(index + 1)].begin : from; };
  switch (move) {
    case PayloadCaretMove::previousCharacter:
      return local > 0 ? paragraph.begin + layout.previousCursorPosition(local) : previousEnd();
    case PayloadCaretMove::nextCharacter:
      return local < paragraph.length ? paragraph.begin + layout.nextCursorPosition(local) : nextBegin();
    case PayloadCaretMove::previousWord:
      return local > 0 ? paragraph.begin + layout.previousCursorPosition(local, QTextLayout::SkipWords) : previousEnd();
    case PayloadCaretMove::nextWord:
      return local < paragraph.length ? paragraph.begin + layout.nextCursorPosition(local, QTextLayout::SkipWords)
                                      : nextBegin();
    case PayloadCaretMove::lineStart: return line.isValid() ? paragraph.begin + line.textStart() : from;
    case PayloadCaretMove::lineEnd: {
      if (!line.isValid()) return from;
      int end = line.textStart() + line.textLength();
      // A wrapped line ends before the blank it broke at, or the caret would show on the next.
      if (line.lineNumber() + 1 < layout.lineCount() && end > line.textStart() &&
          text_.text.at(paragraph.begin + end - 1).isSpace())
        --end;
      return paragraph.begin + end;
    }
    case PayloadCaretMove::textStart: return 0;
    case PayloadCaretMove::textEnd: return length;
    case PayloadCaretMove::previousLine:
    case PayloadCaretMove::nextLine: {
      if (!line.isValid()) return from;
      if (caretGoalX_ < 0) caretGoalX_ = line.cursorToX(local);
      const int target = line.lineNumber() + (move == PayloadCaretMove::nextLine ? 1 : -1);
      if (target >= 0 && target < layout.lineCount())
        return paragraph.begin + layout.lineAt(target).xToCursor(caretGoalX_);
      // Past the first or last line of the text: to its start or end.
      const int next = index + (move == PayloadCaretMove::nextLine ? 1 : -1);
      if (next < 0) return 0;
      if (next >= count) return length;
      Paragraph& neighbour = laidOutParagraph(next);
      const QTextLayout& other = *neighbour.layout;
      if (other.lineCount() == 0) return neighbour.begin;
      const QTextLine entered = other.lineAt(move == PayloadCaretMove::nextLine ? 0 : other.lineCount() - 1);
      return neighbour.begin + entered.xToCursor(caretGoalX_);
    }
    case PayloadCaretMove::previousPage:
    case PayloadCaretMove::nextPage: {
      const QRect caret = characterRect(from);
      if (caret.isNull()) return from;
      if (caretGoalX_ < 0) caretGoalX_ = caret.left() - contentsRect().left();
      // A page is what shows of the view (inside a scroll area, the area's viewport).
      const QRect visible = visibleRegion().boundingRect();
      const qreal page =
          std::max(lineHeight(), static_cast<qreal>(visible.isEmpty() ? height() : visible.height())) - lineHeight();
      const qreal y = caret.center().y() + (move == PayloadCaretMove::nextPage ? page : -page);
      if (y < contentsRect().top()) return 0;
      if (y >= contentsRect().top() + tops_.back()) return length;
      return positionAt(QPointF(contentsRect().left() + caretGoalX_, y));
    }
  }
  return from;
}

void PayloadTextView::placeCaret(int position, bool extend) {
  const auto before = selection();
  const int cursorBefore = cursor_;
  const int length = static_cast<int>(text_.text.size());
  position = std::clamp(position, 0, length);
  if (extend) {
    if (anchor_ < 0) anchor_ = cursorPosition();
  } else {
    anchor_ = position;
  }
  cursor_ = position;
  update();
  revealInScrollAreas(this, characterRect(position));
  announceSelection(before, cursorBefore);
}

void PayloadTextView::mousePressEvent(QMouseEvent* event) {
  if (!selectable_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const int position = positionAt(event->position());
  const bool extend = (event->modifiers() & Qt::ShiftModifier) && anchor_ >= 0;
  setSelectionAndCaret(extend ? anchor_ : position, position);
  selecting_ = true;
}

void PayloadTextView::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  setSelectionAndCaret(anchor_, positionAt(event->position()));
}

void PayloadTextView::mouseReleaseEvent(QMouseEvent* event) {
  selecting_ = false;
  QWidget::mouseReleaseEvent(event);
}

void PayloadTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!selectable_ || event->button() != Qt::LeftButton || paragraphs_.empty())
    return QWidget::mouseDoubleClickEvent(event);
  const int position = positionAt(event->position());
  const int index = paragraphAt(event->position().y() - contentsRect().top());
  const Paragraph& paragraph = paragraphs_[static_cast<std::size_t>(std::max(0, index))];
  const auto [begin, end] = payloadWordAround(text_.text.mid(paragraph.begin, paragraph.length), position - paragraph.begin);
  setSelectionAndCaret(paragraph.begin + begin, paragraph.begin + end);
  selecting_ = false;
}

bool PayloadTextView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && selectable_ && isPayloadTextShortcut(static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void PayloadTextView::keyPressEvent(QKeyEvent* event) {
  if (!selectable_) return QWidget::keyPressEvent(event);
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  const auto key = payloadCaretKey(event);
  if (!key || paragraphs_.empty()) return QWidget::keyPressEvent(event);
  if (!isVerticalCaretMove(key->move)) caretGoalX_ = -1;
  const auto [begin, end] = selection();
  int target = 0;
  if (!key->extendsSelection && end > begin && key->move == PayloadCaretMove::previousCharacter) {
    target = begin;  // an arrow without Shift leaves a selection at its own end
  } else if (!key->extendsSelection && end > begin && key->move == PayloadCaretMove::nextCharacter) {
    target = end;
  } else {
    target = caretTarget(key->move, cursorPosition());
  }
  placeCaret(target, key->extendsSelection);
}

void PayloadTextView::contextMenuEvent(QContextMenuEvent* event) {
  if (!selectable_) return QWidget::contextMenuEvent(event);
  execPayloadTextMenu(
      this, event->globalPos(), !selectedText().isEmpty(), [this] { copy(); }, [this] { selectAll(); });
}

void PayloadTextView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void PayloadTextView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void PayloadTextView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) update();
}

}  // namespace nimbra
