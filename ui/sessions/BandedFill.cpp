#include "ui/sessions/BandedFill.h"

#include <algorithm>

#include <QPainter>

namespace nimbra {

namespace {
constexpr int kBandRows = 64;
}  // namespace

void fillInBands(QPainter& painter, const QRect& exposed, const std::function<void()>& fill) {
  painter.save();
  for (int top = exposed.top(); top <= exposed.bottom(); top += kBandRows) {
    painter.setClipRect(QRect(exposed.left(), top, exposed.width(), std::min(kBandRows, exposed.bottom() + 1 - top)));
    fill();
  }
  painter.restore();
}

}  // namespace nimbra
