#include "ui/kit/NimbraBackdrop.h"

#include <cmath>
#include <vector>

#include <QGraphicsEffect>
#include <QPainter>

#include "ui/kit/NimbraPalette.h"

namespace nimbra {

const QPixmap& NimbraBackdrop::of(const QWidget& widget, const std::function<void(QPainter&)>& decorate) {
  const QWidget* window = widget.window();
  const qreal ratio = widget.devicePixelRatioF();
  const Key key{widget.mapTo(window, QPoint(0, 0)), widget.size(), window->size(), ratio,
                NimbraPalette::current().isDark()};
  if (!pixmap_.isNull() && key == key_) return pixmap_;

  QImage image(static_cast<int>(std::ceil(widget.width() * ratio)), static_cast<int>(std::ceil(widget.height() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  std::vector<QWidget*> ancestors;
  if (!widget.isWindow())
    for (QWidget* ancestor = widget.parentWidget(); ancestor; ancestor = ancestor->isWindow() ? nullptr : ancestor->parentWidget())
      ancestors.push_back(ancestor);
  QPainter painter(&image);
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    QWidget* ancestor = *it;
    if (ancestor->graphicsEffect()) continue;
    const QRect area(widget.mapTo(ancestor, QPoint(0, 0)), widget.size());
    // Only the ancestor itself: its children (the widget, its siblings) are not part of it.
    ancestor->render(&painter, QPoint(0, 0), QRegion(area),
                     ancestor->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
  }
  if (decorate) {
    painter.setRenderHint(QPainter::Antialiasing);
    decorate(painter);
  }
  painter.end();
  pixmap_ = QPixmap::fromImage(std::move(image));
  key_ = key;
  return pixmap_;
}

}  // namespace nimbra
