#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QColor>

class QVariantAnimation;

namespace nimbra {

// An on/off switch in the small control size (32 × 18): a capsule track in the window tint when
// on and in a neutral grey when off, with a white knob that slides between the ends. It is a
// checkable button, so it is announced as a check box with its accessible name; the Toggle
// action of assistive technology clicks it like the mouse does. Listen to `clicked(bool)` for the
// user's changes: `setChecked` from a refresh emits `toggled` only. A wheel turned over it goes
// on to the page.
class NimbraSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr QSize kSize{32, 18};

  explicit NimbraSwitch(QWidget* parent = nullptr);

  // The track colour while on; the window tint when not set.
  void setTint(QColor tint);

  QSize sizeHint() const override { return kSize; }
  QSize minimumSizeHint() const override { return kSize; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  void animateKnob();

  QColor tint_;
  double knob_ = 0.0;  // 0 at the off end, 1 at the on end
  // The animation deletes itself when it ends.
  QPointer<QVariantAnimation> animation_;
};

}  // namespace nimbra
