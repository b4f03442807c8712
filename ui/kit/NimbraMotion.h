#pragma once

#include <chrono>
#include <functional>

#include <QEasingCurve>

class QObject;
class QVariantAnimation;
class QWidget;

namespace nimbra {

// Timing curves of the window.
QEasingCurve nimbraEaseOut();    // cubic Bézier (0,0) (0.58,1) (1,1)
QEasingCurve nimbraEaseInOut();  // cubic Bézier (0.42,0) (0.58,1) (1,1)
// The damped spring toasts arrive with (response 0.38 s, damping fraction 0.86), over the time
// it takes to settle.
QEasingCurve nimbraToastSpring();
inline constexpr std::chrono::milliseconds kNimbraToastSpringDuration{490};

// The spring's position at `seconds` after release for a unit step (0 → 1): a damped harmonic
// oscillator with the given response (period of the undamped spring) and damping fraction.
double nimbraSpringValue(double seconds, double response, double dampingFraction);

// Runs `apply` with values from `from` to `to` over `duration` on the given curve, then `done`.
// The animation belongs to `owner` and stops with it. A zero duration applies `to` at once
// (and runs `done`) without creating an animation; the result is then null.
QVariantAnimation* nimbraAnimate(QObject* owner, double from, double to, std::chrono::milliseconds duration,
                                 const QEasingCurve& curve, std::function<void(double)> apply,
                                 std::function<void()> done = {});

// Sets a widget's opacity through a QGraphicsOpacityEffect; at full opacity the effect is
// removed, so a settled widget paints directly (an effect renders it offscreen every frame).
void setNimbraWidgetOpacity(QWidget* widget, double opacity);
double nimbraWidgetOpacity(const QWidget* widget);

}  // namespace nimbra
