#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QFont>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include "ui/sessions/payload/PreparedPayload.h"

class QPoint;
class QWidget;

namespace nimbra {

// What the views of captured text share: laying out one paragraph of styled text, estimating
// the size of one not laid out yet, picking a word and the copy menu.

// The character format of each style; asked again whenever lines are laid out, so it should read
// the palette in effect.
using PayloadStyleFormats = std::function<QTextCharFormat(const PayloadTextStyle&)>;

// The formats of the runs that fall in [begin, end) of the text, relative to `begin`. Runs are
// ordered and cover the text.
QList<QTextLayout::FormatRange> payloadFormatRanges(const std::vector<PreparedText::Run>& runs, int begin, int end,
                                                    const PayloadStyleFormats& formats);

// One paragraph laid out in lines `width` wide (or on one line when not wrapped), `lineSpacing`
// apart, at most `maximumLines` of them (a negative number: no limit). `shown` is the text as
// drawn.
struct PayloadParagraphLayout {
  std::unique_ptr<QTextLayout> layout;
  qreal height = 0;        // every line with its spacing
  qreal naturalWidth = 0;  // of the widest line
};
PayloadParagraphLayout layOutPayloadParagraph(const QString& shown, const QFont& font,
                                              const QList<QTextLayout::FormatRange>& formats, bool wrapped,
                                              qreal width, int lineSpacing, int maximumLines);

// The height of one line of `font` in `format` (what a laid-out line of plain Latin text takes).
qreal payloadLineHeight(const QFont& font, const QTextCharFormat& format = {});

// How many columns of a fixed-pitch font the characters take (East Asian wide ones two), for
// estimates of lines not laid out yet.
int payloadTextColumns(const QChar* characters, int count);

// The word around `position` in `text`, as [begin, end), for a double click.
std::pair<int, int> payloadWordAround(const QString& text, int position);

// The context menu of selectable captured text: copy (when something is selected) and select all.
void execPayloadTextMenu(QWidget* parent, const QPoint& globalPosition, bool canCopy, const std::function<void()>& copy,
                         const std::function<void()>& selectAll);

}  // namespace nimbra
