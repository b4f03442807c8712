#include "ui/shell/NimbraSidebarPetals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nimbra {

QColor NimbraSidebarPetal::tint() const {
  return QColor::fromRgbF(1.0f, static_cast<float>(tintGreen), static_cast<float>(tintBlue));
}

const std::array<NimbraSidebarPetal, 12>& nimbraSidebarPetals() {
  static const std::array<NimbraSidebarPetal, 12> petals = {{
      {0, 0.17, 0.00, 6.8, 22, 13, 20, 1.7, 0.86, 0, 0.3, 0.55, 0.59},
      {1, 0.43, 0.38, 7.7, 28, 10, 16, -1.4, 0.72, 0.25, 1.7, 0.66, 0.70},
      {2, 0.74, 0.82, 6.4, 20, 15, 22, 1.9, 0.88, 0, 2.5, 0.49, 0.54},
      {3, 0.87, 1.22, 8.2, 17, 9, 14, -1.8, 0.62, 0.5, 4.1, 0.69, 0.72},
      {4, 0.29, 1.65, 7.2, 31, 12, 19, 1.3, 0.80, 0, 5.2, 0.58, 0.63},
      {5, 0.59, 2.05, 6.6, 25, 14, 21, -1.6, 0.84, 0, 0.9, 0.52, 0.57},
      {6, 0.10, 2.42, 8.5, 16, 8, 13, 2.1, 0.58, 0.7, 3.4, 0.70, 0.74},
      {7, 0.69, 2.88, 7.5, 29, 11, 17, 1.8, 0.75, 0.2, 4.7, 0.61, 0.66},
      {8, 0.93, 3.31, 6.9, 18, 13, 20, -1.2, 0.81, 0, 2.1, 0.50, 0.56},
      {9, 0.38, 3.76, 8.0, 23, 9, 15, 1.5, 0.65, 0.45, 5.7, 0.67, 0.71},
      {10, 0.80, 4.15, 7.0, 26, 12, 18, -1.9, 0.78, 0, 1.3, 0.57, 0.62},
      {11, 0.52, 4.62, 8.6, 21, 8, 13, 2.2, 0.56, 0.8, 3.9, 0.71, 0.74},
  }};
  return petals;
}

NimbraPetalFrame nimbraPetalFrame(const NimbraSidebarPetal& petal, double elapsed, QSizeF field, bool reduceMotion) {
  constexpr double pi = std::numbers::pi;
  elapsed = std::max(0.0, elapsed);
  double p = 0, fade = 0;
  if (reduceMotion) {
    p = std::fmod(petal.id * 0.137 + 0.18, 0.82);
    fade = 0.72;
  } else if (const double t = elapsed - petal.delay; t >= 0) {
    p = std::fmod(t, petal.duration) / petal.duration;
    fade = std::clamp(std::min(p / 0.1, (1.0 - p) / 0.14), 0.0, 1.0);
  }
  const double x = field.width() * petal.xRatio + petal.sway * std::sin(2 * pi * p + petal.phase) +
                   0.22 * petal.sway * std::sin(4 * pi * p + 0.73 * petal.phase);
  const double y = p * (field.height() + 2 * petal.height) - petal.height;
  const double angle = 360.0 * petal.rotationTurns * p + 22.0 * std::sin(2 * pi * p + petal.phase) + 19.0 * petal.id;
  return {p, QPointF(x, y), angle, fade * petal.opacity};
}

namespace {
QPointF at(QSizeF size, double a, double b) { return QPointF(a * size.width(), b * size.height()); }
}  // namespace

QPainterPath nimbraPetalShape(QSizeF size) {
  QPainterPath path;
  const QPointF bottom(size.width() / 2.0, size.height());
  path.moveTo(bottom);
  path.cubicTo(at(size, 0.08, 0.72), at(size, 0.04, 0.30), at(size, 0.23, 0.14));
  path.cubicTo(at(size, 0.36, 0.01), at(size, 0.56, 0.02), at(size, 0.69, 0.10));
  path.cubicTo(at(size, 1.02, 0.32), at(size, 0.91, 0.74), bottom);
  path.closeSubpath();
  return path;
}

QPainterPath nimbraLeafShape(QSizeF size) {
  QPainterPath path;
  path.moveTo(at(size, 0.06, 0.76));
  path.cubicTo(at(size, 0.24, 0.03), at(size, 0.70, 0.01), at(size, 0.95, 0.16));
  path.cubicTo(at(size, 0.82, 0.80), at(size, 0.39, 0.98), at(size, 0.06, 0.76));
  path.closeSubpath();
  return path;
}

QPainterPath nimbraLeafVeinShape(QSizeF size) {
  QPainterPath path;
  path.moveTo(at(size, 0.08, 0.80));
  path.cubicTo(at(size, 0.37, 0.62), at(size, 0.66, 0.34), at(size, 0.92, 0.16));
  path.moveTo(at(size, 0.41, 0.56));
  path.lineTo(at(size, 0.34, 0.28));
  path.moveTo(at(size, 0.56, 0.44));
  path.lineTo(at(size, 0.71, 0.67));
  path.moveTo(at(size, 0.70, 0.32));
  path.lineTo(at(size, 0.68, 0.13));
  return path;
}

}  // namespace nimbra
