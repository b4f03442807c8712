#include "ui/kit/NimbraStatusDot.h"

#include <QPainter>

namespace nimbra {

NimbraStatusDot::NimbraStatusDot(int diameter, QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

void NimbraStatusDot::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void NimbraStatusDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  painter.drawEllipse(QRectF(rect()));
}

}  // namespace nimbra
