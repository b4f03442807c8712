#include "ui/kit/NimbraCardTransition.h"

#include <QPainter>
#include <QWidget>

#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraPainting.h"

namespace nimbra {

// The card stays shown under its picture, only not drawn and not clicked: hiding it would take the
// keyboard from the control inside it, which the toolkit would hand to whatever lies beneath the
// overlay, and a screen reader would be told so.
void NimbraCardTransition::apply(QWidget& card, double progress, bool appearing, const std::function<void()>& layout) {
  if (progress >= 1.0 && appearing) {
    progress_ = 1.0;
    snapshot_ = QPixmap();
    setNimbraWidgetOpacity(&card, 1.0);
    card.setAttribute(Qt::WA_TransparentForMouseEvents, false);
    card.show();
    return;
  }
  if (snapshot_.isNull()) {
    if (layout) layout();
    setNimbraWidgetOpacity(&card, 1.0);
    card.show();
    snapshot_ = card.grab();
  }
  setNimbraWidgetOpacity(&card, 0.0);
  card.setAttribute(Qt::WA_TransparentForMouseEvents, true);
  progress_ = progress;
  appearing_ = appearing;
}

void NimbraCardTransition::paint(QPainter& painter, const QWidget& card, double cornerRadius, const QColor& shadow,
                                 double blurRadius, QPointF shadowOffset) const {
  const double from = appearing_ ? appearingScale_ : disappearingScale_;
  const double scale = from + (1.0 - from) * progress_;
  const QRectF bounds = QRectF(card.geometry());
  painter.save();
  painter.translate(bounds.center());
  painter.scale(scale, scale);
  painter.translate(-bounds.center());
  paintNimbraShadow(painter, bounds, cornerRadius, shadow, blurRadius, shadowOffset);
  if (!snapshot_.isNull()) painter.drawPixmap(bounds.topLeft(), snapshot_);
  painter.restore();
}

}  // namespace nimbra
