#include "ui/kit/NimbraMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace nimbra {
namespace {

constexpr double kToastResponse = 0.38;
constexpr double kToastDamping = 0.86;

double toastSpringCurve(double progress) {
  const double seconds = progress * std::chrono::duration<double>(kNimbraToastSpringDuration).count();
  if (progress >= 1.0) return 1.0;
  return nimbraSpringValue(seconds, kToastResponse, kToastDamping);
}

}  // namespace

QEasingCurve nimbraEaseOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  return curve;
}

QEasingCurve nimbraEaseInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  return curve;
}

QEasingCurve nimbraToastSpring() {
  QEasingCurve curve;
  curve.setCustomType(&toastSpringCurve);
  return curve;
}

double nimbraSpringValue(double seconds, double response, double dampingFraction) {
  const double omega = 2.0 * std::numbers::pi / response;
  const double zeta = std::clamp(dampingFraction, 0.0, 0.999);
  const double damped = omega * std::sqrt(1.0 - zeta * zeta);
  const double envelope = std::exp(-zeta * omega * seconds);
  return 1.0 - envelope * (std::cos(damped * seconds) + (zeta * omega / damped) * std::sin(damped * seconds));
}

QVariantAnimation* nimbraAnimate(QObject* owner, double from, double to, std::chrono::milliseconds duration,
                                 const QEasingCurve& curve, std::function<void(double)> apply, std::function<void()> done) {
  if (duration.count() <= 0) {
    apply(to);
    if (done) done();
    return nullptr;
  }
  auto* animation = new QVariantAnimation(owner);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(static_cast<int>(duration.count()));
  animation->setEasingCurve(curve);
  QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
                   [apply](const QVariant& value) { apply(value.toDouble()); });
  QObject::connect(animation, &QVariantAnimation::finished, animation, [apply, to, done] {
    apply(to);
    if (done) done();
  });
  apply(from);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

void setNimbraWidgetOpacity(QWidget* widget, double opacity) {
  if (!widget) return;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1.0) {
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(std::max(0.0, opacity));
}

double nimbraWidgetOpacity(const QWidget* widget) {
  if (!widget) return 0.0;
  const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

}  // namespace nimbra
