#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

namespace nimbra::test {

// A PNG of the given size: a diagonal gradient with a translucent corner, so previews show both
// the picture and the checkerboard behind it.
QByteArray pngImage(QSize size);

// A 1×1 GIF with two frames (white, then black) 20 ms apart, looping.
QByteArray twoFrameGif();

// A PNG whose header claims `width`×`height` pixels (valid signature and header checksum),
// followed by `idatBytes` bytes of image data that would take long to inflate.
QByteArray pngClaimingSize(quint32 width, quint32 height, int idatBytes);

}  // namespace nimbra::test
