#pragma once

#include <QRect>

class QPainter;

namespace nimbra {

inline constexpr int kCheckerboardSquareSide = 12;

// Small grey squares behind an image preview, so transparent parts of the picture stay visible:
// rows and columns of 12-pixel squares from the top-left corner of `rect` (the last ones may
// reach past it), alternating, the top-left square in the first colour of the scheme.
void paintCheckerboard(QPainter& painter, const QRect& rect, bool dark);

}  // namespace nimbra
