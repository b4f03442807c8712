#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

class QIODevice;

namespace nimbra {

// Images larger than this are not decoded at all: a small body can claim an enormous picture.
inline constexpr qint64 kImagePreviewPixelLimit = 24'000'000;
// The decoded picture is reduced to this many pixels on its longer side; the preview frame is
// never larger.
inline constexpr int kImagePreviewDisplaySide = 1280;

// What the preview of an image body can show. Decoding runs on a render thread.
struct DecodedPayloadImage {
  enum class Outcome {
    decoded,             // displayImage holds the (first) picture
    undecodable,         // no decoder in this build, or broken data
    tooLarge,            // the header claims more than kImagePreviewPixelLimit pixels
    externalReferences,  // an SVG that points outside its own bytes
  };
  Outcome outcome = Outcome::undecodable;
  QSize size;           // as the image reports it; invalid when unknown
  QImage displayImage;  // first frame, reduced to kImagePreviewDisplaySide
  bool animated = false;
};

// Reads the size from the header first and refuses oversized images before any pixel memory is
// taken; SVG is rendered only when it refers to nothing outside itself.
DecodedPayloadImage decodePayloadImage(QIODevice& device);
DecodedPayloadImage decodePayloadImage(const QByteArray& bytes);

}  // namespace nimbra
