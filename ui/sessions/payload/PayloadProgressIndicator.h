#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace nimbra {

// The small spinning indicator of a panel whose render is running. It turns only while shown
// and motion is not reduced.
class PayloadProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit PayloadProgressIndicator(QWidget* parent);

  void setTint(QColor tint);
  QSize sizeHint() const override { return {16, 16}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  QColor tint_;
  QBasicTimer timer_;
  int step_ = 0;
};

}  // namespace nimbra
