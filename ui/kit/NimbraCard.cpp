#include "ui/kit/NimbraCard.h"

#include <QPainter>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraPainting.h"

namespace nimbra {

NimbraCard::NimbraCard(QWidget* parent, double radius, bool emphasized)
    : QWidget(parent), radius_(radius), emphasized_(emphasized) {
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void NimbraCard::setRadius(double radius) {
  radius_ = radius;
  update();
}

void NimbraCard::setEmphasized(bool emphasized) {
  emphasized_ = emphasized;
  update();
}

void NimbraCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintNimbraCard(painter, QRectF(rect()), radius_, emphasized_, NimbraPalette::current());
}

}  // namespace nimbra
