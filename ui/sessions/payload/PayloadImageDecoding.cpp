#include "ui/sessions/payload/PayloadImageDecoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include "ui/sessions/payload/SvgReferenceCheck.h"

namespace nimbra {

namespace {

using Outcome = DecodedPayloadImage::Outcome;

QSize displaySize(QSize size) {
  if (size.width() <= kImagePreviewDisplaySide && size.height() <= kImagePreviewDisplaySide) return size;
  return size.scaled(kImagePreviewDisplaySide, kImagePreviewDisplaySide, Qt::KeepAspectRatio).expandedTo({1, 1});
}

DecodedPayloadImage decodeSvg(QIODevice& device) {
  DecodedPayloadImage decoded;
  // An SVG body is small text (the capture keeps at most a few MiB), so reading it whole is fine.
  const QByteArray bytes = device.readAll();
  if (bytes.startsWith("\x1f\x8b") || svgReferencesOutsideItself(bytes)) {
    decoded.outcome = bytes.startsWith("\x1f\x8b") ? Outcome::undecodable : Outcome::externalReferences;
    return decoded;
  }
  QSvgRenderer renderer(bytes);
  if (!renderer.isValid()) return decoded;
  decoded.size = renderer.defaultSize();
  const QSize target = displaySize(decoded.size.isEmpty() ? QSize(kImagePreviewDisplaySide, kImagePreviewDisplaySide)
                                                          : decoded.size);
  QImage image(target, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  decoded.displayImage = std::move(image);
  decoded.outcome = Outcome::decoded;
  return decoded;
}

}  // namespace

DecodedPayloadImage decodePayloadImage(QIODevice& device) {
  const QByteArray format = QImageReader::imageFormat(&device);
  if (format == "svg" || format == "svgz") return decodeSvg(device);

  DecodedPayloadImage decoded;
  QImageReader reader(&device);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return decoded;
  decoded.size = reader.size();
  if (decoded.size.isValid() &&
      static_cast<qint64>(decoded.size.width()) * decoded.size.height() > kImagePreviewPixelLimit) {
    decoded.outcome = Outcome::tooLarge;
    return decoded;
  }
  decoded.animated = reader.supportsAnimation() && reader.imageCount() > 1;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return decoded;
  if (!decoded.size.isValid()) decoded.size = image.size();
  const QSize target = displaySize(image.size());
  decoded.displayImage =
      target == image.size() ? std::move(image) : image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  decoded.outcome = Outcome::decoded;
  return decoded;
}

DecodedPayloadImage decodePayloadImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return decodePayloadImage(buffer);
}

}  // namespace nimbra
