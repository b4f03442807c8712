#pragma once

#include <QWidget>

class QPainter;

namespace nimbra {

// The brand logo ("BrandLogo", our own drawing, embedded) fitted into a square of `size`,
// aspect ratio kept. It is announced as the product name.
class NimbraLogoView : public QWidget {
  Q_OBJECT

 public:
  NimbraLogoView(int size, QWidget* parent);

  QSize sizeHint() const override { return QSize(size_, size_); }
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Draws the logo fitted into `square`, for painted views and pictures of the window.
  static void paint(QPainter& painter, const QRectF& square);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

}  // namespace nimbra
