#include "ui/kit/NimbraSwitch.h"

#include <chrono>

#include <QPainter>
#include <QVariantAnimation>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {
namespace {

constexpr std::chrono::milliseconds kKnobTravel{160};

}  // namespace

NimbraSwitch::NimbraSwitch(QWidget* parent) : QAbstractButton(parent), tint_(nimbraGreen()) {
  installNimbraAccessibility();
  setCheckable(true);
  setFixedSize(kSize);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void NimbraSwitch::setTint(QColor tint) {
  tint_ = tint;
  update();
}

void NimbraSwitch::checkStateSet() {
  // Set from code (a refresh): the knob jumps, so a redrawn page never animates old state.
  if (animation_) animation_->stop();
  knob_ = isChecked() ? 1.0 : 0.0;
  update();
}

void NimbraSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  animateKnob();
}

void NimbraSwitch::animateKnob() {
  const double target = isChecked() ? 1.0 : 0.0;
  if (animation_) animation_->stop();
  const auto duration = NimbraAppearance::instance().reduceMotion() ? std::chrono::milliseconds(0) : kKnobTravel;
  animation_ = nimbraAnimate(this, knob_, target, duration, nimbraEaseOut(), [this](double value) {
    knob_ = value;
    update();
  });
}

void NimbraSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = track.height() / 2;
  const QColor off = palette.choose(srgb(0.25, 0.29, 0.26), srgb(0.84, 0.85, 0.83));
  QColor fill = off;
  fill.setRgbF(off.redF() + (tint_.redF() - off.redF()) * knob_, off.greenF() + (tint_.greenF() - off.greenF()) * knob_,
               off.blueF() + (tint_.blueF() - off.blueF()) * knob_);
  if (!isEnabled()) painter.setOpacity(0.45);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, radius, radius);

  const double inset = 2.0;
  const double diameter = track.height() - 2 * inset;
  const double travel = track.width() - 2 * inset - diameter;
  const QRectF knob(track.left() + inset + travel * knob_, track.top() + inset, diameter, diameter);
  painter.setBrush(withOpacity(Qt::black, 0.18));
  painter.drawEllipse(knob.translated(0, 0.6));
  painter.setBrush(isDown() ? QColor(236, 236, 236) : QColor(Qt::white));
  painter.drawEllipse(knob);

  // Inside the track (the switch has no room around it): on the tinted track of a switch that is
  // on, white like the knob; on the grey one, the window's ring colour.
  if (nimbraShowsFocusRing(this))
    paintNimbraFocusRing(painter, track, radius, knob_ >= 0.5 ? QColor(Qt::white) : nimbraFocusRingColor());
}

}  // namespace nimbra
