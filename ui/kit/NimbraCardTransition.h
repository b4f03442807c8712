#pragma once

#include <functional>

#include <QColor>
#include <QPixmap>
#include <QPointF>

class QPainter;
class QWidget;

namespace nimbra {

// How an overlay's card comes and goes. While a transition runs the card widget is not drawn (it
// stays shown, keeping the keyboard) and a picture of it is painted in its place, scaled about its centre: from `appearingScale` up to 1
// as it appears, from 1 down to `disappearingScale` as it leaves. The overlay fades its backdrop
// with `progress()` and paints the card with `paint`.
class NimbraCardTransition {
 public:
  NimbraCardTransition(double appearingScale, double disappearingScale)
      : appearingScale_(appearingScale), disappearingScale_(disappearingScale) {}

  // For NimbraOverlay::applyTransition: 0 is gone, 1 fully shown. `layout` places the card before
  // its picture is taken.
  void apply(QWidget& card, double progress, bool appearing, const std::function<void()>& layout);
  double progress() const { return progress_; }

  // The card's shadow and, while a transition runs, its picture, scaled about its centre.
  void paint(QPainter& painter, const QWidget& card, double cornerRadius, const QColor& shadow, double blurRadius,
             QPointF shadowOffset) const;

 private:
  double appearingScale_;
  double disappearingScale_;
  QPixmap snapshot_;
  double progress_ = 1.0;
  bool appearing_ = true;
};

}  // namespace nimbra
