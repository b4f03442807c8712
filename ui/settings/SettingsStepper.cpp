#include "ui/settings/SettingsStepper.h"

#include <algorithm>
#include <string>

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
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

// The stepper as a spin box: its value, bounds and step as numbers, its value as the page
// writes it. A value asked for by assistive technology is approached by one step of the
// matching button, the same path as a click.
class SettingsStepperAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SettingsStepperAccessible(SettingsStepper* stepper) : QAccessibleWidget(stepper, QAccessible::SpinBox) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return stepper()->valueText();
    return QAccessibleWidget::text(kind);
  }
  QVariant currentValue() const override { return QVariant::fromValue<qlonglong>(stepper()->value()); }
  QVariant maximumValue() const override { return QVariant::fromValue<qlonglong>(stepper()->maximum()); }
  QVariant minimumValue() const override { return QVariant::fromValue<qlonglong>(stepper()->minimum()); }
  QVariant minimumStepSize() const override { return QVariant::fromValue<qlonglong>(stepper()->step()); }
  void setCurrentValue(const QVariant& value) override {
    const qlonglong wanted = value.toLongLong();
    QAbstractButton* button = wanted > stepper()->value()   ? stepper()->plusButton()
                              : wanted < stepper()->value() ? stepper()->minusButton()
                                                            : nullptr;
    if (button && button->isEnabled() && button->isVisible()) button->click();
  }

 private:
  SettingsStepper* stepper() const { return static_cast<SettingsStepper*>(widget()); }
};

QAccessibleInterface* settingsStepperAccessibleFactory(const QString&, QObject* object) {
  auto* stepper = qobject_cast<SettingsStepper*>(object);
  return stepper ? new SettingsStepperAccessible(stepper) : nullptr;
}

}  // namespace

std::int64_t SettingsStepper::steppedDown(std::int64_t value, std::int64_t minimum, std::int64_t step) {
  return std::max(value - step, minimum);
}

std::int64_t SettingsStepper::steppedUp(std::int64_t value, std::int64_t step, std::int64_t maximum) {
  return std::min(value + step, maximum);
}

SettingsStepper::SettingsStepper(std::int64_t minimum, std::int64_t step, std::int64_t maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), step_(step), maximum_(maximum), value_(minimum) {
  static const bool accessible = [] {
    installNimbraAccessibility();
    QAccessible::installFactory(&settingsStepperAccessibleFactory);
    return true;
  }();
  (void)accessible;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  minus_ = new SettingsStepButton("minus", nimbraCoral(), this);
  plus_ = new SettingsStepButton("plus", nimbraDeepGreen(), this);
  // The help texts name the page's step of 10 whatever step is passed.
  minus_->setToolTip(qt::localized("减少 10 MB"));
  setNimbraAccessibleName(minus_, qt::localized("减少 10 MB"));
  plus_->setToolTip(qt::localized("增加 10 MB"));
  setNimbraAccessibleName(plus_, qt::localized("增加 10 MB"));
  row->addWidget(minus_);
  row->addWidget(new SettingsStepSeparator(this), 0, Qt::AlignVCenter);
  row->addWidget(plus_);
  setFixedSize(sizeHint());

  connect(minus_, &QAbstractButton::clicked, this, [this] {
    if (value_ <= minimum_) return;
    stepping_ = true;
    emit stepped(steppedDown(value_, minimum_, step_));
    stepping_ = false;
  });
  connect(plus_, &QAbstractButton::clicked, this, [this] {
    if (value_ >= maximum_) return;
    stepping_ = true;
    emit stepped(steppedUp(value_, step_, maximum_));
    stepping_ = false;
  });
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  updateButtons();
}

void SettingsStepper::setValue(std::int64_t value, const QString& valueText) {
  const bool changed = value != value_;
  value_ = value;
  valueText_ = valueText;
  setNimbraAccessibleDescription(minus_, valueText);
  setNimbraAccessibleDescription(plus_, valueText);
  updateButtons();
  if (!changed) return;
  QAccessibleValueChangeEvent event(this, QVariant::fromValue<qlonglong>(value));
  QAccessible::updateAccessibility(&event);
  if (stepping_) announceToAssistiveTechnology(this, valueText);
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
