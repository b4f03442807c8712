#include "ui/kit/NimbraToastCard.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

QColor nimbraToastTint(NimbraToastStyle style) {
  switch (style) {
    case NimbraToastStyle::success: return nimbraGreen();
    case NimbraToastStyle::information: return nimbraDeepGreen();
    case NimbraToastStyle::warning: return nimbraAmber();
    case NimbraToastStyle::error: return nimbraCoral();
  }
  return nimbraGreen();
}

std::string_view nimbraToastSymbol(NimbraToastStyle style) {
  switch (style) {
    case NimbraToastStyle::success: return "checkmark";
    case NimbraToastStyle::information: return "info";
    case NimbraToastStyle::warning: return "exclamationmark";
    case NimbraToastStyle::error: return "xmark";
  }
  return "checkmark";
}

NimbraToastCard::NimbraToastCard(const NimbraToast& toast, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), toast_(toast) {
  const QColor tint = nimbraToastTint(toast.style);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 10, 8);
  row->setSpacing(12);

  icon_ = new NimbraSymbolView(nimbraToastSymbol(toast.style), 15, nimbraFixedColor(tint), this);
  icon_->setFrameSize(QSize(30, 30));
  icon_->setCircleFill([tint](const NimbraPalette& palette) { return withOpacity(tint, palette.choose(0.20, 0.13)); });
  row->addWidget(icon_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  title_ = new NimbraLabel(toast.title, 13, QFont::DemiBold, &NimbraPalette::primaryText, this);
  title_->setWordWrap(true);
  message_ = new NimbraParagraph(toast.message, 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  message_->setMaximumLines(2);
  texts->addWidget(title_);
  texts->addWidget(message_);
  row->addLayout(texts, 1);
  row->addSpacing(12 - row->spacing());

  close_ = new NimbraCircleButton("xmark", 28, 12, this);
  close_->setLabel(qt::localized("关闭提示"));
  connect(close_, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] {
    if (onDismiss) onDismiss();
  });
  row->addWidget(close_, 0, Qt::AlignVCenter);

  setFixedWidth(kWidth);
  setMinimumHeight(kMinimumHeight);
  setNimbraAccessible(this, QAccessible::Notification, spokenText(toast.title + QLatin1Char(' ') + toast.message));
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QSize NimbraToastCard::sizeHint() const {
  const int height = layout() ? layout()->heightForWidth(kWidth) : kMinimumHeight;
  return QSize(kWidth, std::max(kMinimumHeight, height));
}

void NimbraToastCard::paintShadow(QPainter& painter, const QRectF& card) {
  const bool dark = NimbraAppearance::instance().isDark();
  paintNimbraShadow(painter, card, kCornerRadius, QColor(0, 0, 0, dark ? 77 : 33), 18, QPointF(0, 7));
}

void NimbraToastCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QColor tint = nimbraToastTint(toast_.style);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = nimbraRoundedRect(bounds, kCornerRadius);
  painter.fillPath(shape, palette.floatingSurface());
  QLinearGradient wash(bounds.topLeft(), bounds.topRight());
  wash.setColorAt(0, withOpacity(tint, palette.choose(0.10, 0.065)));
  wash.setColorAt(1, withOpacity(tint, 0.0));
  painter.fillPath(shape, wash);
  painter.setPen(QPen(withOpacity(tint, 0.24), 1.0));
  painter.drawPath(shape);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tint);
  painter.drawRoundedRect(QRectF(5, (height() - 36) / 2.0, 4, 36), 2, 2);
}

}  // namespace nimbra
