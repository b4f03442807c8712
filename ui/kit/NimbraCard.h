#pragma once

#include <QWidget>

namespace nimbra {

// A container drawn as a card: `surface` (or `raisedSurface` when emphasized) clipped to a
// rounded rectangle with a 1-pixel `border` outline. Put the content in a layout on it. Pages
// use radius 12 for most cards, 11, 9 and 8 for smaller ones.
class NimbraCard : public QWidget {
  Q_OBJECT

 public:
  explicit NimbraCard(QWidget* parent = nullptr, double radius = 12, bool emphasized = false);

  double radius() const { return radius_; }
  bool isEmphasized() const { return emphasized_; }
  void setRadius(double radius);
  void setEmphasized(bool emphasized);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  bool emphasized_;
};

}  // namespace nimbra
