#include "ui/sessions/payload/Checkerboard.h"

#include <QPainter>

#include "ui/kit/NimbraColors.h"

namespace nimbra {

void paintCheckerboard(QPainter& painter, const QRect& rect, bool dark) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const QColor first = dark ? srgb(0.12, 0.15, 0.13) : QColor(Qt::white);
  const QColor second = dark ? srgb(0.16, 0.19, 0.17) : srgb(0.92, 0.92, 0.90);
  const int side = kCheckerboardSquareSide;
  const int rows = (rect.height() + side - 1) / side;
  const int columns = (rect.width() + side - 1) / side;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      painter.fillRect(QRect(rect.x() + column * side, rect.y() + row * side, side, side),
                       (row + column) % 2 == 0 ? first : second);
    }
  }
}

}  // namespace nimbra
