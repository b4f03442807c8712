#include "ui/kit/NimbraLogoView.h"

#include <QPainter>
#include <QSvgRenderer>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraKitResources.h"

namespace nimbra {
namespace {

QSvgRenderer& logoRenderer() {
  ensureNimbraKitResources();
  static QSvgRenderer renderer(QStringLiteral(":/nimbra/brand/BrandLogo.svg"));
  return renderer;
}

}  // namespace

NimbraLogoView::NimbraLogoView(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  setNimbraAccessible(this, QAccessible::Graphic, QStringLiteral("Nimbra Zorve"));
}

void NimbraLogoView::paint(QPainter& painter, const QRectF& square) {
  QSvgRenderer& renderer = logoRenderer();
  if (!renderer.isValid()) return;
  QSizeF size = renderer.defaultSize();
  size.scale(square.size(), Qt::KeepAspectRatio);
  const QRectF target(square.center().x() - size.width() / 2.0, square.center().y() - size.height() / 2.0, size.width(),
                      size.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, target);
  painter.restore();
}

void NimbraLogoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QRectF(rect()));
}

}  // namespace nimbra
