#include "ui/kit/NimbraCanvasBackground.h"

#include <QPainter>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraPainting.h"

namespace nimbra {

NimbraCanvasBackground::NimbraCanvasBackground(QWidget* parent) : QWidget(parent) {
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void NimbraCanvasBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintNimbraCanvasBackground(painter, QRectF(rect()), NimbraPalette::current());
}

}  // namespace nimbra
