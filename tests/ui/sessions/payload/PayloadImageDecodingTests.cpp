#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QFile>
#include <QSvgRenderer>
#include <QPainter>

#include "tests/support/TemporaryFolder.h"
#include "tests/ui/sessions/payload/FileReadWatch.h"
#include "tests/ui/sessions/payload/ImageFixtures.h"
#include "ui/sessions/payload/PayloadImageDecoding.h"
#include "ui/sessions/payload/SvgReferenceCheck.h"

namespace nimbra {
namespace {

using Outcome = DecodedPayloadImage::Outcome;

// A device that counts what the decoder reads of it.
class CountingBuffer final : public QBuffer {
 public:
  qint64 bytesRead = 0;

 protected:
  qint64 readData(char* data, qint64 maxLength) override {
    const qint64 read = QBuffer::readData(data, maxLength);
    if (read > 0) bytesRead += read;
    return read;
  }
};

long maximumResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(PayloadImageDecoding, DecodesPicturesAndReportsTheirSize) {
  const auto png = decodePayloadImage(test::pngImage({400, 300}));
  EXPECT_EQ(png.outcome, Outcome::decoded);
  EXPECT_EQ(png.size, QSize(400, 300));
  EXPECT_EQ(png.displayImage.size(), QSize(400, 300));
  EXPECT_FALSE(png.animated);

  // Large pictures are reduced for display; the reported size stays the real one.
  const auto large = decodePayloadImage(test::pngImage({4000, 1000}));
  EXPECT_EQ(large.size, QSize(4000, 1000));
  EXPECT_EQ(large.displayImage.size(), QSize(kImagePreviewDisplaySide, kImagePreviewDisplaySide / 4));

  const auto gif = decodePayloadImage(test::twoFrameGif());
  EXPECT_EQ(gif.outcome, Outcome::decoded);
  EXPECT_TRUE(gif.animated);
  EXPECT_EQ(gif.size, QSize(1, 1));
}

TEST(PayloadImageDecoding, FormatsWithoutADecoderAreNotPreviewable) {
  // An HEIF header (ftyp heic): recognised by the capture, but Qt has no decoder for it here.
  const QByteArray heic("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00mif1heic" "garbage", 31);
  EXPECT_EQ(decodePayloadImage(heic).outcome, Outcome::undecodable);
  EXPECT_EQ(decodePayloadImage(QByteArray("\x89PNG\r\n\x1a\n broken", 15)).outcome, Outcome::undecodable);
  EXPECT_EQ(decodePayloadImage(QByteArray()).outcome, Outcome::undecodable);
}

TEST(PayloadImageDecoding, AHeaderClaimingSixtyThousandSquaredIsRefusedBeforeDecoding) {
  const QByteArray png = test::pngClaimingSize(60000, 60000, 1 << 20);
  CountingBuffer device;
  device.setData(png);
  device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  const long residentBefore = maximumResidentKilobytes();

  const auto decoded = decodePayloadImage(device);

  EXPECT_EQ(decoded.outcome, Outcome::tooLarge);
  EXPECT_EQ(decoded.size, QSize(60000, 60000));
  EXPECT_TRUE(decoded.displayImage.isNull());
  // Only the header was read: the megabyte of pixel data behind it was never touched...
  EXPECT_LT(device.bytesRead, 64 * 1024) << "read " << device.bytesRead << " of " << png.size() << " bytes";
  // ...and no picture of 14 GB (or any part of one) was allocated.
  EXPECT_LT(maximumResidentKilobytes() - residentBefore, 64 * 1024);
}

TEST(PayloadImageDecoding, TheLimitCountsPixelsNotSides) {
  // 6000×4000 is exactly the limit and goes on to decoding (which then fails on the cut data);
  // one more column is refused. A long thin strip within the pixel count is fine.
  EXPECT_EQ(decodePayloadImage(test::pngClaimingSize(6000, 4000, 4096)).outcome, Outcome::undecodable);
  EXPECT_EQ(decodePayloadImage(test::pngClaimingSize(6001, 4000, 4096)).outcome, Outcome::tooLarge);
  EXPECT_EQ(decodePayloadImage(test::pngClaimingSize(60000, 400, 4096)).outcome, Outcome::undecodable);
}


TEST(PayloadImageDecoding, AnSvgWithExternalReferencesReadsNoFile) {
  testing::TemporaryFolder folder;
  const std::string probe = (folder / "probe.png").string();
  ASSERT_TRUE(test::writeFile(probe, test::pngImage({8, 8})));
  test::FileReadWatch watch(probe);
  {
    // The watch notices a read by this very process.
    QFile file(QString::fromStdString(probe));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.readAll();
  }
  ASSERT_GT(watch.take(), 0) << "the watch must see reads, or this test proves nothing";

  const QString path = QString::fromStdString(probe);
  const QStringList documents = {
      QStringLiteral(R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20"><image xlink:href="%1" width="20" height="20"/></svg>)svg").arg(path),
      QStringLiteral(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><image href="file://%1" width="20" height="20"/></svg>)svg").arg(path),
      QStringLiteral(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20" style="fill:url(file://%1)"/></svg>)svg").arg(path),
      QStringLiteral(R"svg(<svg xmlns="http://www.w3.org/2000/svg"><style>@import url("%1");</style></svg>)svg").arg(path),
      QStringLiteral(R"svg(<!DOCTYPE svg [<!ENTITY probe SYSTEM "%1">]><svg xmlns="http://www.w3.org/2000/svg"><text>&probe;</text></svg>)svg").arg(path),
  };
  for (const QString& document : documents) {
    const QByteArray bytes = document.toUtf8();
    EXPECT_TRUE(svgReferencesOutsideItself(bytes)) << document.toStdString();
    const auto decoded = decodePayloadImage(bytes);
    EXPECT_EQ(decoded.outcome, Outcome::externalReferences) << document.toStdString();
    EXPECT_TRUE(decoded.displayImage.isNull());
    EXPECT_EQ(watch.take(), 0) << "the preview read the referenced file: " << document.toStdString();
  }

  // Without the check, the SVG renderer itself opens the file: the danger is real.
  QSvgRenderer renderer(documents.front().toUtf8());
  QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  renderer.render(&painter);
  painter.end();
  EXPECT_GT(watch.take(), 0);
}

TEST(PayloadImageDecoding, SelfContainedSvgIsRendered) {
  const QByteArray svg =
      R"svg(<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)svg"
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="32">)svg"
      R"svg(<defs><linearGradient id="g"><stop offset="0" stop-color="#78A83B"/></linearGradient></defs>)svg"
      R"svg(<rect id="r" width="64" height="32" fill="url(#g)"/><use xlink:href="#r"/>)svg"
      R"svg(<image width="1" height="1" href="data:image/png;base64,iVBORw0KGgo="/></svg>)svg";
  EXPECT_FALSE(svgReferencesOutsideItself(svg));
  const auto decoded = decodePayloadImage(svg);
  EXPECT_EQ(decoded.outcome, Outcome::decoded);
  EXPECT_EQ(decoded.size, QSize(64, 32));
  EXPECT_FALSE(decoded.displayImage.isNull());
}

}  // namespace
}  // namespace nimbra
