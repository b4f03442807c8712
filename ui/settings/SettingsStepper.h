#pragma once

#include <cstdint>

#include <QWidget>

class QAbstractButton;

namespace nimbra {

// A minus/plus pair that moves an integer by a step within bounds: minus gives the larger of
// (value − step) and the minimum, plus the smaller of (value + step) and the maximum. Each
// button is disabled (drawn at 0.35) once the value is at or beyond its bound. The stepper shows
// the value it is given; the user's steps come out as `stepped` with the new value.
//
// For assistive technology the stepper is a spin box (named with setAccessibleName) whose value
// is the given value and its text; each button describes itself with that text, and the value a
// step of the user's brings is spoken, since the focus stays on the button.
class SettingsStepper : public QWidget {
  Q_OBJECT

 public:
  SettingsStepper(std::int64_t minimum, std::int64_t step, std::int64_t maximum, QWidget* parent);

  // `valueText`: the value as the page shows it ("110 MB").
  void setValue(std::int64_t value, const QString& valueText);
  std::int64_t value() const { return value_; }
  const QString& valueText() const { return valueText_; }
  std::int64_t minimum() const { return minimum_; }
  std::int64_t maximum() const { return maximum_; }
  std::int64_t step() const { return step_; }

  QAbstractButton* minusButton() const { return minus_; }
  QAbstractButton* plusButton() const { return plus_; }

  // The values a step from `value` gives.
  static std::int64_t steppedDown(std::int64_t value, std::int64_t minimum, std::int64_t step);
  static std::int64_t steppedUp(std::int64_t value, std::int64_t step, std::int64_t maximum);

 signals:
  void stepped(std::int64_t value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateButtons();

  std::int64_t minimum_;
  std::int64_t step_;
  std::int64_t maximum_;
  std::int64_t value_;
  QString valueText_;
  // A step of the user's is on its way to the model and back through setValue.
  bool stepping_ = false;
  QAbstractButton* minus_;
  QAbstractButton* plus_;
};

}  // namespace nimbra
