#include "ui/kit/NimbraSymbolView.h"

#include <QPainter>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {

NimbraSymbolView::NimbraSymbolView(std::string_view symbol, int pixelSize, NimbraColorRole color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pixelSize_(pixelSize), color_(std::move(color)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void NimbraSymbolView::setSymbol(std::string_view symbol) {
  symbol_ = std::string(symbol);
  update();
}

void NimbraSymbolView::setColorRole(NimbraColorRole color) {
  color_ = std::move(color);
  update();
}

void NimbraSymbolView::setPixelSize(int pixelSize) {
  pixelSize_ = pixelSize;
  updateGeometry();
  update();
}

void NimbraSymbolView::setCircleFill(NimbraColorRole fill) {
  circle_ = std::move(fill);
  update();
}

void NimbraSymbolView::setFrameSize(QSize size) {
  frame_ = size;
  updateGeometry();
}

QSize NimbraSymbolView::sizeHint() const {
  if (frame_.isValid()) return frame_;
  // Material glyphs fill a square em box.
  return QSize(pixelSize_ + 2, pixelSize_ + 2);
}

void NimbraSymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  if (circle_) {
    const double side = std::min(width(), height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle_(palette));
    painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
  }
  paintNimbraSymbol(painter, rect(), symbol_, pixelSize_, color_ ? color_(palette) : palette.primaryText());
}

}  // namespace nimbra
