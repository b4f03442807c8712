#include "tests/ui/sessions/payload/ImageFixtures.h"

#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace nimbra::test {

QByteArray pngImage(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, QColor(0x78, 0xA8, 0x3B));
  gradient.setColorAt(1, QColor(0x18, 0x35, 0x1F));
  painter.fillRect(QRect(QPoint(0, 0), size), gradient);
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawEllipse(QRect(size.width() * 2 / 3, 0, size.width() / 3, size.height() / 3));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray twoFrameGif() {
  // Each frame's data is the LZW stream clear, one colour index, end (minimum code size 2).
  static const char bytes[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00"
      "\xff\xff\xff\x00\x00\x00"
      "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
      "\x21\xf9\x04\x00\x02\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02\x44\x01\x00"
      "\x21\xf9\x04\x00\x02\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02\x4c\x01\x00"
      ";";
  return QByteArray(bytes, sizeof(bytes) - 1);
}

namespace {

void appendBigEndian(QByteArray& out, quint32 value) {
  out.append(static_cast<char>(value >> 24));
  out.append(static_cast<char>(value >> 16));
  out.append(static_cast<char>(value >> 8));
  out.append(static_cast<char>(value));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
  appendBigEndian(out, static_cast<quint32>(data.size()));
  QByteArray typed(type, 4);
  typed += data;
  out += typed;
  appendBigEndian(out, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()),
                                                  static_cast<uInt>(typed.size()))));
}

}  // namespace

QByteArray pngClaimingSize(quint32 width, quint32 height, int idatBytes) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  header.append("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  appendChunk(png, "IHDR", header);
  // A zlib stream of zero rows: a decoder that went on would inflate it row by row.
  QByteArray rows(idatBytes * 4, '\0');
  QByteArray compressed(static_cast<int>(compressBound(static_cast<uLong>(rows.size()))), '\0');
  uLongf length = static_cast<uLongf>(compressed.size());
  compress(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(rows.constData()),
           static_cast<uLong>(rows.size()));
  compressed.resize(static_cast<int>(length));
  while (compressed.size() < idatBytes) compressed += compressed;
  appendChunk(png, "IDAT", compressed.left(idatBytes));
  appendChunk(png, "IEND", {});
  return png;
}

}  // namespace nimbra::test
