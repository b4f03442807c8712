#include "ui/kit/NimbraPainting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include "ui/kit/NimbraPalette.h"

namespace nimbra {
namespace {

// Widths of three box blurs whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i) widths[i] = i < m ? lower : upper;
  return widths;
}

// One running-sum box blur pass over an 8-bit alpha plane, along rows (horizontal) or columns.
void boxBlur(std::vector<std::uint8_t>& plane, int width, int height, int radius, bool horizontal) {
  if (radius <= 0) return;
  const int lines = horizontal ? height : width;
  const int length = horizontal ? width : height;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(length));
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> std::uint8_t& {
      return horizontal ? plane[static_cast<std::size_t>(l * width + i)] : plane[static_cast<std::size_t>(i * width + l)];
    };
    for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
    for (int i = 0; i < length; ++i) {
      at(i) = static_cast<std::uint8_t>(sum / window);
      const int out = i - radius, in = i + radius + 1;
      if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
      if (in < length) sum += line[static_cast<std::size_t>(in)];
    }
  }
}

QPixmap blurredShape(QSizeF shapeSize, double cornerRadius, const QColor& color, double blurRadius, qreal dpr) {
  const int pad = static_cast<int>(std::ceil(nimbraShadowReach(blurRadius) * dpr));
  const QSize pixels(static_cast<int>(std::ceil(shapeSize.width() * dpr)) + 2 * pad,
                     static_cast<int>(std::ceil(shapeSize.height() * dpr)) + 2 * pad);
  const QString key = QStringLiteral("nimbra-shadow-%1x%2-%3-%4-%5-%6")
                          .arg(pixels.width())
                          .arg(pixels.height())
                          .arg(cornerRadius)
                          .arg(blurRadius)
                          .arg(color.rgba(), 0, 16)
                          .arg(dpr);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;

  QImage mask(pixels, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(nimbraRoundedRect(QRectF(pad, pad, shapeSize.width() * dpr, shapeSize.height() * dpr), cornerRadius * dpr));
  }
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(pixels.width() * pixels.height()));
  for (int y = 0; y < pixels.height(); ++y)
    std::copy_n(mask.constScanLine(y), pixels.width(), plane.begin() + static_cast<std::ptrdiff_t>(y) * pixels.width());
  const double sigma = std::max(0.5, blurRadius * dpr / 2.0);
  for (int width : boxWidths(sigma)) {
    boxBlur(plane, pixels.width(), pixels.height(), (width - 1) / 2, true);
    boxBlur(plane, pixels.width(), pixels.height(), (width - 1) / 2, false);
  }
  for (int y = 0; y < pixels.height(); ++y)
    std::copy_n(plane.begin() + static_cast<std::ptrdiff_t>(y) * pixels.width(), pixels.width(), mask.scanLine(y));

  QImage colored(pixels, QImage::Format_ARGB32_Premultiplied);
  colored.fill(color);
  {
    QPainter painter(&colored);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mask);
  }
  QPixmap pixmap = QPixmap::fromImage(colored);
  pixmap.setDevicePixelRatio(dpr);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

}  // namespace

QImage nimbraBlurredImage(const QImage& source, double radius) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (radius <= 0) return image;
  const int width = image.width(), height = image.height();
  const auto widths = boxWidths(std::max(0.5, radius * image.devicePixelRatio() / 2.0));
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(width * height));
  for (int channel = 0; channel < 4; ++channel) {
    for (int y = 0; y < height; ++y) {
      const uchar* line = image.constScanLine(y);
      for (int x = 0; x < width; ++x) plane[static_cast<std::size_t>(y * width + x)] = line[x * 4 + channel];
    }
    for (int box : widths) {
      boxBlur(plane, width, height, (box - 1) / 2, true);
      boxBlur(plane, width, height, (box - 1) / 2, false);
    }
    for (int y = 0; y < height; ++y) {
      uchar* line = image.scanLine(y);
      for (int x = 0; x < width; ++x) line[x * 4 + channel] = plane[static_cast<std::size_t>(y * width + x)];
    }
  }
  return image;
}

QPainterPath nimbraRoundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  const double r = std::min({radius, rect.width() / 2.0, rect.height() / 2.0});
  path.addRoundedRect(rect, r, r);
  return path;
}

double nimbraShadowReach(double blurRadius) { return std::ceil(blurRadius * 1.5) + 1.0; }

void paintNimbraShadow(QPainter& painter, const QRectF& shape, double cornerRadius, const QColor& color,
                       double blurRadius, QPointF offset) {
  if (color.alpha() == 0 || shape.isEmpty()) return;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QPixmap pixmap = blurredShape(shape.size(), cornerRadius, color, blurRadius, dpr);
  const double reach = std::ceil(nimbraShadowReach(blurRadius) * dpr) / dpr;
  painter.drawPixmap(shape.topLeft() + offset - QPointF(reach, reach), pixmap);
}

void paintNimbraCard(QPainter& painter, const QRectF& rect, double radius, bool emphasized, const NimbraPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outline = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(palette.border(), 1.0));
  painter.setBrush(emphasized ? palette.raisedSurface() : palette.surface());
  painter.drawPath(nimbraRoundedRect(outline, radius));
  painter.restore();
}

void paintNimbraCanvasBackground(QPainter& painter, const QRectF& rect, const NimbraPalette& palette) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
  const auto stops = palette.canvasGradient();
  gradient.setColorAt(0.0, stops[0]);
  gradient.setColorAt(0.5, stops[1]);
  gradient.setColorAt(1.0, stops[2]);
  painter.fillRect(rect, gradient);
}

void paintNimbraSidebarBackground(QPainter& painter, const QRectF& rect, const NimbraPalette& palette) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
  const auto stops = palette.sidebarGradient();
  for (std::size_t i = 0; i < stops.size(); ++i)
    gradient.setColorAt(static_cast<double>(i) / static_cast<double>(stops.size() - 1), stops[i]);
  painter.fillRect(rect, gradient);
}

void paintNimbraFittedText(QPainter& painter, const QRectF& rect, const QString& text, QFont font, double minimumScale,
                           Qt::Alignment alignment) {
  const int original = font.pixelSize() > 0 ? font.pixelSize() : 13;
  const int smallest = std::max(1, static_cast<int>(std::ceil(original * minimumScale)));
  for (int size = original; size >= smallest; --size) {
    font.setPixelSize(size);
    if (QFontMetricsF(font).horizontalAdvance(text) <= rect.width() || size == smallest) break;
  }
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
  painter.save();
  painter.setFont(font);
  painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine), shown);
  painter.restore();
}

void paintNimbraInBands(QPainter& painter, const QRect& exposed, const std::function<void()>& paint) {
  constexpr int kBandRows = 64;
  painter.save();
  for (int top = exposed.top(); top <= exposed.bottom(); top += kBandRows) {
    painter.setClipRect(QRect(exposed.left(), top, exposed.width(), std::min(kBandRows, exposed.bottom() + 1 - top)));
    paint();
  }
  painter.restore();
}

void paintNimbraInBands(QPainter& painter, const QRegion& region, const std::function<void()>& paint) {
  for (const QRect& rect : region) paintNimbraInBands(painter, rect, paint);
}

}  // namespace nimbra
