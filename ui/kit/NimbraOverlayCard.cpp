#include "ui/kit/NimbraOverlayCard.h"

#include <algorithm>

#include <QLayout>
#include <QLinearGradient>
#include <QPainter>

#include "ui/kit/NimbraCardTransition.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {

NimbraOverlayCard::NimbraOverlayCard(Style style, int width, QWidget* overlay)
    : QWidget(overlay), style_(std::move(style)) {
  setFixedWidth(width);
}

void NimbraOverlayCard::fitToContent(int margin) {
  QLayout* content = layout();
  if (!content) return;
  content->invalidate();
  content->activate();
  const int height = content->hasHeightForWidth() ? content->heightForWidth(width()) : content->sizeHint().height();
  centre(height, margin);
  content->activate();
}

void NimbraOverlayCard::centre(int height, int margin) {
  setFixedHeight(height);
  QWidget* overlay = parentWidget();
  if (!overlay) return;
  move((overlay->width() - width()) / 2, std::max(margin, (overlay->height() - height) / 2));
  // The overlay paints the card's shadow.
  overlay->update();
}

void NimbraOverlayCard::paintBackdrop(QPainter& painter, const QRect& area, const NimbraCardTransition* transition) const {
  const NimbraPalette palette = NimbraPalette::current();
  const Backdrop& backdrop = style_.backdrop;
  painter.fillRect(area, withOpacity(Qt::black, palette.choose(backdrop.dimDark, backdrop.dimLight)));
  const QColor shadow = withOpacity(Qt::black, palette.choose(backdrop.shadowDark, backdrop.shadowLight));
  if (transition) {
    transition->paint(painter, *this, style_.radius, shadow, backdrop.shadowBlur, backdrop.shadowOffset);
  } else {
    paintNimbraShadow(painter, QRectF(geometry()), style_.radius, shadow, backdrop.shadowBlur, backdrop.shadowOffset);
  }
}

void NimbraOverlayCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = nimbraRoundedRect(bounds, style_.radius);
  painter.fillPath(shape, palette.floatingSurface());
  const Wash& wash = style_.wash;
  QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
  gradient.setColorAt(0, withOpacity(wash.from, palette.choose(wash.fromDark, wash.fromLight)));
  if (wash.clearAtMiddle) gradient.setColorAt(0.5, Qt::transparent);
  gradient.setColorAt(1, withOpacity(wash.to, palette.choose(wash.toDark, wash.toLight)));
  painter.fillPath(shape, gradient);
  painter.setPen(QPen(style_.outline(palette), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

}  // namespace nimbra
