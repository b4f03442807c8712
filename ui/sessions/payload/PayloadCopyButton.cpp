#include "ui/sessions/payload/PayloadCopyButton.h"

#include <QPainter>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {

PayloadCopyButton::PayloadCopyButton(QWidget* parent) : QAbstractButton(parent), accent_(nimbraGreen()) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void PayloadCopyButton::setAccent(QColor accent) {
  accent_ = accent;
  update();
}

void PayloadCopyButton::setShowsCheckmark(bool checkmark) {
  if (checkmark == checkmark_) return;
  checkmark_ = checkmark;
  update();
}

QColor PayloadCopyButton::tint() const { return checkmark_ ? nimbraGreen() : accent_; }

void PayloadCopyButton::paintEvent(QPaintEvent*) {
  const NimbraPalette palette = NimbraAppearance::instance().palette();
  const QColor color = tint();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = nimbraRoundedRect(bounds, 7);
  painter.fillPath(shape, withOpacity(color, palette.choose(0.15, 0.08)));
  painter.setPen(QPen(withOpacity(color, 0.45), 1));
  painter.drawPath(shape);
  if (nimbraShowsFocusRing(this)) paintNimbraFocusRing(painter, bounds, 7);
  if (!isEnabled()) painter.setOpacity(0.5);
  paintNimbraSymbol(painter, QRectF(rect()), checkmark_ ? "checkmark" : "doc.on.doc", 13, color);
}

}  // namespace nimbra
