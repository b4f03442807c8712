#include "ui/sessions/payload/PayloadTextLayout.h"

#include <QMenu>
#include <QPoint>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <limits>

#include "app/QtLocalized.h"

namespace nimbra {

namespace {

// East Asian wide characters take about two columns of a fixed-pitch font.
bool isWide(char16_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6);
}

}  // namespace

QList<QTextLayout::FormatRange> payloadFormatRanges(const std::vector<PreparedText::Run>& runs, int begin, int end,
                                                    const PayloadStyleFormats& formats) {
  QList<QTextLayout::FormatRange> ranges;
  if (!formats) return ranges;
  auto it = std::upper_bound(runs.begin(), runs.end(), begin,
                             [](int position, const PreparedText::Run& run) { return position < run.begin + run.length; });
  for (; it != runs.end() && it->begin < end; ++it) {
    const int from = std::max(it->begin, begin);
    const int to = std::min(it->begin + it->length, end);
    if (to > from) ranges.push_back({from - begin, to - from, formats(it->style)});
  }
  return ranges;
}

PayloadParagraphLayout layOutPayloadParagraph(const QString& shown, const QFont& font,
                                              const QList<QTextLayout::FormatRange>& formats, bool wrapped,
                                              qreal width, int lineSpacing, int maximumLines) {
  PayloadParagraphLayout result;
  result.layout = std::make_unique<QTextLayout>(shown, font);
  QTextLayout& layout = *result.layout;
  QTextOption option;
  option.setWrapMode(wrapped ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setFormats(formats);
  layout.setCacheEnabled(true);
  qreal y = 0;
  int budget = maximumLines >= 0 ? maximumLines : std::numeric_limits<int>::max();
  layout.beginLayout();
  for (; budget > 0; --budget) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height() + lineSpacing;
    result.naturalWidth = std::max(result.naturalWidth, line.naturalTextWidth());
  }
  layout.endLayout();
  result.height = y;
  return result;
}

qreal payloadLineHeight(const QFont& font, const QTextCharFormat& format) {
  QTextLayout probe(QStringLiteral("0"), font);
  probe.setFormats({QTextLayout::FormatRange{0, 1, format}});
  probe.beginLayout();
  QTextLine line = probe.createLine();
  line.setLineWidth(1000);
  probe.endLayout();
  return line.height();
}

int payloadTextColumns(const QChar* characters, int count) {
  int columns = 0;
  for (int i = 0; i < count; ++i) columns += isWide(characters[i].unicode()) ? 2 : 1;
  return columns;
}

std::pair<int, int> payloadWordAround(const QString& text, int position) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  const qsizetype local = std::clamp<qsizetype>(position, 0, text.size());
  finder.setPosition(local);
  qsizetype begin = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
  finder.setPosition(local);
  qsizetype end = finder.toNextBoundary();
  if (begin < 0) begin = 0;
  if (end < 0) end = text.size();
  return {static_cast<int>(begin), static_cast<int>(end)};
}

void execPayloadTextMenu(QWidget* parent, const QPoint& globalPosition, bool canCopy, const std::function<void()>& copy,
                         const std::function<void()>& selectAll) {
  QMenu menu(parent);
  QAction* copyAction = menu.addAction(qt::localized("复制"), copy);
  copyAction->setEnabled(canCopy);
  menu.addAction(qt::localized("全选"), selectAll);
  menu.exec(globalPosition);
}

}  // namespace nimbra
