#include "ui/sessions/SessionRowDelegate.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "app/QtLocalized.h"
#include "records/SaturatingAdd.h"
#include "ui/kit/NimbraBadge.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbols.h"
#include "ui/sessions/SessionListColumns.h"
#include "ui/sessions/SessionListModel.h"
#include "ui/sessions/SessionProtocolFilter.h"
#include "ui/sessions/SessionTimeText.h"
#include "ui/sessions/SessionsColors.h"
#include "ui/sessions/payload/DisplaySafeText.h"

namespace nimbra {

namespace {

constexpr int kLineSpacing = 5;
constexpr int kMarkerSpacing = 4;
constexpr double kSizeMinimumScale = 0.85;

struct Badge {
  QString title;
  QColor tint;
};

Badge protocolBadge(const CaptureSession& session) {
  switch (sessionProtocolClass(session)) {
    case SessionProtocolClass::httpsPlaintext: return {qt::localized("HTTPS 明文"), nimbraCoral()};
    case SessionProtocolClass::https: return {QStringLiteral("HTTPS"), nimbraGreen()};
    case SessionProtocolClass::http: break;
  }
  return {QStringLiteral("HTTP"), nimbraGreen()};
}

QSizeF markerSize(const QString& title) {
  const double text = QFontMetricsF(nimbraFont(9, QFont::DemiBold)).horizontalAdvance(title);
  return {6 + 7 + 3 + text + 6, 16};
}

// A capsule with a small magnifying glass and a title, in the tint on a wash of it.
double paintMarker(QPainter& painter, QPointF origin, const QString& title, const QColor& tint, const NimbraPalette& palette) {
  const QSizeF size = markerSize(title);
  const QRectF capsule(origin, size);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(tint, palette.choose(0.18, 0.10)));
  painter.drawRoundedRect(capsule, size.height() / 2, size.height() / 2);
  paintNimbraSymbol(painter, QRectF(capsule.left() + 6, capsule.top(), 7, size.height()), "magnifyingglass", 7, tint);
  painter.setFont(nimbraFont(9, QFont::DemiBold));
  painter.setPen(tint);
  painter.drawText(QRectF(capsule.left() + 6 + 7 + 3, capsule.top(), size.width() - 22, size.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
  return size.width();
}

}  // namespace

SessionRowDelegate::SessionRowDelegate(const SessionListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), kRowHeight);
}

void SessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= model_.rowCount()) return;
  const SessionSearchResult& result = model_.resultAt(index.row());
  const CaptureSession& session = result.session;
  const NimbraPalette palette = NimbraPalette::current();
  const std::string language = currentInterfaceLanguageCode();
  const QRect row = option.rect;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);
  if (model_.isSelected(index.row())) {
    painter->fillRect(row, withOpacity(nimbraCoral(), palette.choose(0.10, 0.07)));
    painter->fillRect(QRect(row.left(), row.top(), 2, row.height()), nimbraCoral());
  }
  painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), palette.border());

  const auto columns = SessionListColumns::layout(row, language);

  // Direction: more bytes came back than went out (equal counts point up).
  const bool downloadDominant = session.downloadBytes > session.uploadBytes;
  paintNimbraSymbol(*painter, QRectF(columns.direction), downloadDominant ? "arrow.down" : "arrow.up", 15,
                    downloadDominant ? nimbraGreen() : nimbraCoral());

  // Address over host or match markers.
  const bool addressMatched = result.matches.contains(SessionSearchMatchLocation::address);
  const bool requestMatched = result.matches.contains(SessionSearchMatchLocation::requestContent);
  const bool responseMatched = result.matches.contains(SessionSearchMatchLocation::responseContent);
  const QFont addressFont = nimbraFont(13, QFont::DemiBold);
  const QFont hostFont = nimbraFont(11);
  const QFontMetricsF addressMetrics(addressFont);
  const QFontMetricsF hostMetrics(hostFont);
  const double secondLineHeight = (requestMatched || responseMatched) ? 16.0 : hostMetrics.height();
  const double blockHeight = addressMetrics.height() + kLineSpacing + secondLineHeight;
  const double top = row.top() + (row.height() - blockHeight) / 2.0;
  const QRectF address = columns.address;

  const QColor matchColor = sessionSearchMatchColor(palette);
  const double glassWidth = addressMatched ? 5 + 8 : 0;
  const QString addressText = addressMetrics.elidedText(displaySafeText(session.displayAddress()), Qt::ElideRight,
                                                        std::max(0.0, address.width() - glassWidth));
  const double addressWidth = addressMetrics.horizontalAdvance(addressText);
  const QRectF addressLine(address.left(), top, addressWidth, addressMetrics.height());
  if (addressMatched) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(nimbraAmber(), palette.choose(0.22, 0.16)));
    painter->drawPath(nimbraRoundedRect(addressLine.adjusted(-5, -2, 5, 2), 4));
  }
  painter->setFont(addressFont);
  painter->setPen(addressMatched ? matchColor : palette.primaryText());
  painter->drawText(addressLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, addressText);
  if (addressMatched) {
    paintNimbraSymbol(*painter, QRectF(addressLine.right() + 5, top, 8, addressMetrics.height()), "magnifyingglass", 8,
                      matchColor);
  }

  const double secondTop = top + addressMetrics.height() + kLineSpacing;
  if (requestMatched || responseMatched) {
    double x = address.left();
    if (requestMatched) x += paintMarker(*painter, QPointF(x, secondTop), qt::localized("请求内容"), nimbraCoral(), palette) + kMarkerSpacing;
    if (responseMatched) paintMarker(*painter, QPointF(x, secondTop), qt::localized("响应内容"), nimbraGreen(), palette);
  } else {
    painter->setFont(hostFont);
    painter->setPen(palette.secondaryText());
    painter->drawText(QRectF(address.left(), secondTop, address.width(), hostMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      hostMetrics.elidedText(displaySafeText(session.host), Qt::ElideRight, address.width()));
  }

  // Protocol badge.
  const Badge badge = protocolBadge(session);
  const QSize badgeSize = NimbraBadge::sizeFor(badge.title);
  const QRectF badgeRect(columns.protocol.left(), row.top() + (row.height() - badgeSize.height()) / 2.0,
                         std::min(badgeSize.width(), columns.protocol.width()), badgeSize.height());
  NimbraBadge::paint(*painter, badgeRect, badge.title, badge.tint);

  // Size and time.
  painter->setPen(palette.primaryText());
  paintNimbraFittedText(*painter, QRectF(columns.size),
                        formatByteCount(saturatingAdd(session.uploadBytes, session.downloadBytes)),
                        nimbraMonospacedFont(11), kSizeMinimumScale, Qt::AlignRight | Qt::AlignVCenter);
  painter->setPen(palette.secondaryText());
  paintNimbraFittedText(*painter, QRectF(columns.time), sessionTimeOfDayText(session.lastActivity, language),
                        nimbraMonospacedFont(11), 1.0, Qt::AlignRight | Qt::AlignVCenter);
  painter->restore();
}

}  // namespace nimbra
