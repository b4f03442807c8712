#include "ui/settings/SettingsStepper.h"

#include <algorithm>
#include <string>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/QtLocalized.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {

namespace {

// One half of the stepper: a symbol in a 34 × 28 target, faded while disabled.
class SettingsStepButton : public QAbstractButton {
 public:
  SettingsStepButton(std::string symbol, QColor color, QWidget* parent)
      : QAbstractButton(parent), symbol_(std::move(symbol)), color_(color) {
    setFixedSize(34, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.35);
    paintNimbraSymbol(painter, QRectF(rect()), symbol_, 13, color_);
    if (nimbraShowsFocusRing(this)) paintNimbraFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 5);
  }

 private:
  std::string symbol_;
  QColor color_;
};

// The 1 × 18 line between the two halves.
class SettingsStepSeparator : public QWidget {
 public:
  explicit SettingsStepSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(1, 18); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), NimbraPalette::current().border()); }
};

}  // namespace

std::int64_t SettingsStepper::steppedDown(std::int64_t value, std::int64_t minimum, std::int64_t step) {
  return std::max(value - step, minimum);
}

std::int64_t SettingsStepper::steppedUp(std::int64_t value, std::int64_t step, std::int64_t maximum) {
  return std::min(value + step, maximum);
}

SettingsStepper::SettingsStepper(std::int64_t minimum, std::int64_t step, std::int64_t maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), step_(step), maximum_(maximum), value_(minimum) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  minus_ = new SettingsStepButton("minus", nimbraCoral(), this);
  plus_ = new SettingsStepButton("plus", nimbraDeepGreen(), this);
  // The help texts name the page's step of 10 whatever step is passed.
  minus_->setToolTip(qt::localized("减少 10 MB"));
  minus_->setAccessibleName(qt::localized("减少 10 MB"));
  plus_->setToolTip(qt::localized("增加 10 MB"));
  plus_->setAccessibleName(qt::localized("增加 10 MB"));
  row->addWidget(minus_);
  row->addWidget(new SettingsStepSeparator(this), 0, Qt::AlignVCenter);
  row->addWidget(plus_);
  setFixedSize(sizeHint());

  connect(minus_, &QAbstractButton::clicked, this, [this] {
    if (value_ <= minimum_) return;
    emit stepped(steppedDown(value_, minimum_, step_));
  });
  connect(plus_, &QAbstractButton::clicked, this, [this] {
    if (value_ >= maximum_) return;
    emit stepped(steppedUp(value_, step_, maximum_));
  });
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  updateButtons();
}

void SettingsStepper::setValue(std::int64_t value) {
  value_ = value;
  updateButtons();
}

void SettingsStepper::updateButtons() {
  minus_->setEnabled(value_ > minimum_);
  plus_->setEnabled(value_ < maximum_);
  minus_->update();
  plus_->update();
}

void SettingsStepper::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto palette = NimbraPalette::current();
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter.fillPath(shape, palette.controlFill());
  painter.setPen(QPen(palette.border(), 1));
  painter.drawPath(shape);
}

}  // namespace nimbra
