#include "ui/shell/NimbraStatusItemSymbol.h"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPixmap>

#include "ui/kit/NimbraColors.h"

namespace nimbra {

void paintNimbraStatusItemSymbol(QPainter& painter, const QRectF& target, const QColor& color) {
  constexpr double kGrid = 19.0;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Fit the 19-point grid into the target and turn y upwards.
  const double scale = std::min(target.width(), target.height()) / kGrid;
  painter.translate(target.center().x() - kGrid * scale / 2.0, target.center().y() + kGrid * scale / 2.0);
  painter.scale(scale, -scale);
  painter.setBrush(Qt::NoBrush);
  const QPointF center(8.1, 7.7);

  painter.setPen(QPen(color, 1.25));
  painter.drawEllipse(QRectF(1.85, 1.45, 12.5, 12.5));

  QPainterPath spokes;
  for (int i = 0; i < 8; ++i) {
    const double angle = i * std::numbers::pi / 4.0;
    const QPointF direction(std::cos(angle), std::sin(angle));
    spokes.moveTo(center + 1.25 * direction);
    spokes.lineTo(center + 4.85 * direction);
  }
  painter.setPen(QPen(color, 0.9, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(spokes);

  painter.setPen(QPen(color, 0.85));
  painter.drawEllipse(QRectF(7.25, 6.85, 1.7, 1.7));

  QPainterPath leaf;
  leaf.moveTo(11.5, 12.1);
  leaf.cubicTo(QPointF(13.2, 15.2), QPointF(15.5, 17.0), QPointF(17.1, 16.8));
  leaf.cubicTo(QPointF(17.0, 13.8), QPointF(14.5, 12.1), QPointF(11.5, 12.1));
  leaf.closeSubpath();
  painter.setPen(QPen(color, 1.05, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  painter.drawPath(leaf);

  painter.setPen(QPen(color, 0.8, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(11.8, 12.4), QPointF(16.0, 15.8));
  painter.restore();
}

QIcon nimbraStatusItemIcon() {
  QIcon icon;
  for (int side : {16, 19, 22, 24, 32, 38, 48, 64}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintNimbraStatusItemSymbol(painter, QRectF(0, 0, side, side), nimbraGreen());
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace nimbra
