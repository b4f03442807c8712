#pragma once

#include <functional>

#include <QRect>

class QPainter;

namespace nimbra {

// Qt's raster engine hands a fill taller than about 96 rows to its worker threads and waits for
// them; on a busy machine that wait is far longer than the fill itself. This runs `fill` once per
// band of `exposed` (the part of the widget being painted), each band clipped below that height.
void fillInBands(QPainter& painter, const QRect& exposed, const std::function<void()>& fill);

}  // namespace nimbra
