#include "ui/kit/NimbraColors.h"

namespace nimbra {

const QColor& nimbraGreen() {
  static const QColor color(120, 168, 59);
  return color;
}

const QColor& nimbraDeepGreen() {
  static const QColor color(67, 122, 31);
  return color;
}

const QColor& nimbraForest() {
  static const QColor color(24, 53, 31);
  return color;
}

const QColor& nimbraCoral() {
  static const QColor color(255, 124, 120);
  return color;
}

const QColor& nimbraAmber() {
  static const QColor color = QColor::fromRgbF(0.96f, 0.59f, 0.08f);
  return color;
}

QColor withOpacity(const QColor& color, double opacity) {
  QColor result = color;
  result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return result;
}

QColor srgb(double red, double green, double blue, double opacity) {
  return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                          static_cast<float>(opacity));
}

}  // namespace nimbra
