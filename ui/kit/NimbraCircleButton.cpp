#include "ui/kit/NimbraCircleButton.h"

#include <QPainter>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButtonKeys.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {

NimbraCircleButton::NimbraCircleButton(std::string_view symbol, int diameter, int symbolSize, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), diameter_(diameter), symbolSize_(symbolSize),
      symbolColor_(&NimbraPalette::secondaryText), fill_(&NimbraPalette::controlFill) {
  installNimbraAccessibility();
  installNimbraButtonKeys();
  setFixedSize(diameter, diameter);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void NimbraCircleButton::setSymbolColor(NimbraColorRole color) {
  symbolColor_ = std::move(color);
  update();
}

void NimbraCircleButton::setFill(NimbraColorRole fill) {
  fill_ = std::move(fill);
  update();
}

void NimbraCircleButton::setOutline(NimbraColorRole outline) {
  outline_ = std::move(outline);
  update();
}

void NimbraCircleButton::setLabel(const QString& label) {
  setToolTip(label);
  setNimbraAccessibleName(this, label);
}

bool NimbraCircleButton::hitButton(const QPoint& position) const {
  const QPointF offset = QPointF(position) - QRectF(rect()).center();
  const double radius = diameter_ / 2.0;
  return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void NimbraCircleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(fill_ ? fill_(palette) : QColor(Qt::transparent));
  painter.setPen(outline_ ? QPen(outline_(palette), 1.0) : QPen(Qt::NoPen));
  if (isDown()) painter.setOpacity(0.8);
  painter.drawEllipse(circle);
  paintNimbraSymbol(painter, QRectF(rect()), symbol_, symbolSize_, symbolColor_(palette));
  if (nimbraShowsFocusRing(this)) paintNimbraFocusRing(painter, QRectF(rect()), diameter_ / 2.0);
}

}  // namespace nimbra
