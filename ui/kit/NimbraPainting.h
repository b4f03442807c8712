#pragma once

#include <functional>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>

class QPainter;

namespace nimbra {

class NimbraPalette;

// The rounded rectangle every card, button and overlay is clipped to.
QPainterPath nimbraRoundedRect(const QRectF& rect, double radius);

// A soft shadow of a rounded rectangle: blurred with `blurRadius` (the design's shadow radius),
// moved by `offset`. The blurred image is cached per size, radius, blur and colour, so a
// shadow costs one pixmap copy per paint.
void paintNimbraShadow(QPainter& painter, const QRectF& shape, double cornerRadius, const QColor& color,
                       double blurRadius, QPointF offset);
// How far a shadow reaches beyond its shape, for widgets that leave room around a card.
double nimbraShadowReach(double blurRadius);

// A copy of an image (ARGB32, premultiplied) blurred with an approximately Gaussian kernel of
// `radius` (the design's blur radius); the image should leave room for the spread.
QImage nimbraBlurredImage(const QImage& image, double radius);

// A card: `surface` (or `raisedSurface` when emphasized) inside a 1-pixel `border` outline.
void paintNimbraCard(QPainter& painter, const QRectF& rect, double radius, bool emphasized, const NimbraPalette& palette);

// The diagonal canvas gradient behind the whole window and some pages.
void paintNimbraCanvasBackground(QPainter& painter, const QRectF& rect, const NimbraPalette& palette);
// The diagonal gradient of the sidebar column.
void paintNimbraSidebarBackground(QPainter& painter, const QRectF& rect, const NimbraPalette& palette);

// A text drawn on one line in `rect`: the font shrinks in whole pixels down to `minimumScale`
// of its size while the text is too wide, then the text is elided. Always plain text.
void paintNimbraFittedText(QPainter& painter, const QRectF& rect, const QString& text, QFont font,
                           double minimumScale, Qt::Alignment alignment);

// Qt's raster engine hands a fill or stroke taller than about 96 rows to its worker threads and
// waits for them; on a busy machine that wait is far longer than the drawing itself. This runs
// `paint` once per band of `exposed` (the part of the widget being painted), each band clipped
// below that height.
void paintNimbraInBands(QPainter& painter, const QRect& exposed, const std::function<void()>& paint);
// The same for each rectangle of `region` (what a paint event repaints) in turn. Painted into a
// region of several rectangles at once, even a small fill takes the raster engine's general path,
// which counts the region's spans, not the fill's area, before it hands the fill to its threads:
// a layer over the whole window (an overlay's dimming) repainted under a few moving petals
// would otherwise go to the threads every frame.
void paintNimbraInBands(QPainter& painter, const QRegion& region, const std::function<void()>& paint);

}  // namespace nimbra
