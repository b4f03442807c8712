#include "ui/kit/NimbraPicker.h"

#include <QPainter>
#include <QWheelEvent>

#include "ui/kit/NimbraAccessibility.h"
#include "ui/kit/NimbraFocusRing.h"

namespace nimbra {

NimbraPicker::NimbraPicker(QWidget* parent) : QComboBox(parent) {
  installNimbraAccessibility();
  // The toolkit's default, wheel focus, would hand the picker the focus at the first wheel step
  // and the value would follow.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void NimbraPicker::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  if (!nimbraShowsFocusRing(this)) return;
  QPainter painter(this);
  paintNimbraFocusRing(painter, QRectF(rect()), 4);
}

void NimbraPicker::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    // Ignored, the event goes on to the parents: the page scrolls.
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

}  // namespace nimbra
