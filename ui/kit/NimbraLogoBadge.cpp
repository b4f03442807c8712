#include "ui/kit/NimbraLogoBadge.h"

#include <QPainter>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {

NimbraLogoBadge::NimbraLogoBadge(int side, NimbraColorRole fill, double ringOpacity, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), ringOpacity_(ringOpacity) {
  setFixedSize(side, side);
  setNimbraAccessible(this, QAccessible::Graphic, QStringLiteral("Nimbra Zorve"));
}

void NimbraLogoBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(fill_(NimbraPalette::current()));
  painter.setPen(QPen(withOpacity(nimbraGreen(), ringOpacity_), 1.0));
  painter.drawEllipse(circle);
  // The logo keeps 7 pixels clear of the ring.
  NimbraLogoView::paint(painter, QRectF(7, 7, width() - 14, height() - 14));
}

}  // namespace nimbra
