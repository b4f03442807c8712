#include "ui/sessions/payload/PayloadProgressIndicator.h"

#include <QPainter>
#include <QTimerEvent>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {

namespace {
constexpr int kSpokes = 8;
constexpr int kFrameMilliseconds = 90;
}  // namespace

PayloadProgressIndicator::PayloadProgressIndicator(QWidget* parent) : QWidget(parent), tint_(nimbraGreen()) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setNimbraAccessible(this, QAccessible::Animation, qt::localized("正在准备内容…"));
}

void PayloadProgressIndicator::setTint(QColor tint) {
  tint_ = tint;
  update();
}

void PayloadProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!NimbraAppearance::instance().reduceMotion()) timer_.start(kFrameMilliseconds, this);
}

void PayloadProgressIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

void PayloadProgressIndicator::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
  step_ = (step_ + 1) % kSpokes;
  update();
}

void PayloadProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const double radius = std::min(width(), height()) / 2.0;
  for (int i = 0; i < kSpokes; ++i) {
    // The newest spoke is darkest; the others fade behind it as the wheel turns.
    const int age = (step_ - i + kSpokes) % kSpokes;
    painter.setPen(QPen(withOpacity(tint_, 1.0 - age * 0.1), 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.rotate(i * 360.0 / kSpokes);
    painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.92));
    painter.restore();
  }
}

}  // namespace nimbra
