#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>

class QPainter;

namespace nimbra {

// The tray symbol: a ring with eight spokes and a hub, and a leaf with its vein growing out at
// the upper right, every shape stroked (never filled), drawn on a 19 × 19 grid whose origin is
// at the bottom left with y upwards.
void paintNimbraStatusItemSymbol(QPainter& painter, const QRectF& target, const QColor& color);

// The symbol at the sizes a tray asks for. A tray's background is not known to the application,
// so the lines are drawn in the brand green, which reads on light and dark panels alike.
QIcon nimbraStatusItemIcon();

}  // namespace nimbra
