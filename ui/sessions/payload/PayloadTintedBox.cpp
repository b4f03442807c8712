#include "ui/sessions/payload/PayloadTintedBox.h"

#include <QPainter>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraPainting.h"

namespace nimbra {

PayloadTintedBox::PayloadTintedBox(double radius, NimbraColorRole fill, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill)) {
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void PayloadTintedBox::setFill(NimbraColorRole fill) {
  fill_ = std::move(fill);
  update();
}

void PayloadTintedBox::setLeadingBar(NimbraColorRole color, double width) {
  bar_ = std::move(color);
  barWidth_ = width;
  update();
}

void PayloadTintedBox::paintEvent(QPaintEvent*) {
  const NimbraPalette palette = NimbraAppearance::instance().palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (fill_) painter.fillPath(nimbraRoundedRect(QRectF(rect()), radius_), fill_(palette));
  // The bar is not clipped by the rounded corners.
  if (bar_) painter.fillRect(QRectF(0, 0, barWidth_, height()), bar_(palette));
}

}  // namespace nimbra
