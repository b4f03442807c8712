#pragma once

#include <array>

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace nimbra {

// One petal of the falling field: where across the column it falls, when it first appears, how
// long one fall takes, its drift, size, turns, strength, blur, phase and colour (red 1.0).
struct NimbraSidebarPetal {
  int id;
  double xRatio;
  double delay;     // seconds after the start before it first shows
  double duration;  // seconds of one fall from above the top to below the bottom
  double sway;      // amplitude of the sideways drift
  double width;
  double height;
  double rotationTurns;  // full turns per fall; negative is counter-clockwise
  double opacity;        // peak opacity
  double blur;
  double phase;  // radians
  double tintGreen;
  double tintBlue;

  QColor tint() const;
};

// The twelve petals, made once and shared.
const std::array<NimbraSidebarPetal, 12>& nimbraSidebarPetals();

// Where one petal is at `elapsed` seconds after the start of capture in a field of `field`
// size: its centre, its turn in degrees (clockwise) and its opacity. Computed from the time
// alone, so a frame needs no state. With reduced motion the petals rest at scattered places.
struct NimbraPetalFrame {
  double progress;  // 0…1 through the current fall
  QPointF center;
  double angle;
  double alpha;
};
NimbraPetalFrame nimbraPetalFrame(const NimbraSidebarPetal& petal, double elapsed, QSizeF field, bool reduceMotion);

// The shapes, built in a rectangle of the given size with its origin at (0, 0).
QPainterPath nimbraPetalShape(QSizeF size);
QPainterPath nimbraLeafShape(QSizeF size);
QPainterPath nimbraLeafVeinShape(QSizeF size);

}  // namespace nimbra
