#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace nimbra {

// A small tinted tag: the title in 11 medium in the tint, 7 of padding each side, 22 high, on the
// tint at 0.08 inside an outline of the tint at 0.72, radius 5. Its width follows its text.
class NimbraBadge : public QWidget {
  Q_OBJECT

 public:
  NimbraBadge(const QString& title, QColor tint, QWidget* parent);

  void setTitle(const QString& title);
  QString title() const { return title_; }
  void setTint(QColor tint);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The badge's size for a title, and the badge drawn into `rect`, for views that paint their
  // rows themselves (list delegates).
  static QSize sizeFor(const QString& title);
  static void paint(QPainter& painter, const QRectF& rect, const QString& title, const QColor& tint);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QColor tint_;
};

}  // namespace nimbra
