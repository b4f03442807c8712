#include "ui/kit/NimbraFocusRing.h"

#include <algorithm>

#include <QPainter>
#include <QWidget>

#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {

namespace {
constexpr double kRingWidth = 2.0;
}  // namespace

bool nimbraShowsFocusRing(const QWidget* widget) {
  return widget && widget->hasFocus() && widget->window() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QColor nimbraFocusRingColor() { return NimbraPalette::current().choose(nimbraGreen(), nimbraDeepGreen()); }

void paintNimbraFocusRing(QPainter& painter, const QRectF& outline, double radius, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(1.0);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color, kRingWidth));
  const double inset = kRingWidth / 2 + 0.5;
  painter.drawPath(nimbraRoundedRect(outline.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset)));
  painter.restore();
}

}  // namespace nimbra
