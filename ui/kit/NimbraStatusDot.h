#pragma once

#include <QColor>
#include <QWidget>

namespace nimbra {

// A filled round dot beside a text that tells a state at a glance: whether capture is connected,
// a session's flags, a guide's step. Its owner gives it the colour and gives it again when the
// colour scheme changes; it repaints only when the colour changes.
class NimbraStatusDot final : public QWidget {
 public:
  NimbraStatusDot(int diameter, QWidget* parent);

  QColor color() const { return color_; }
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

}  // namespace nimbra
