#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace nimbra {

// The keyboard's focus ring of every painted control of the window, one look for all: two
// pixels just inside the control's outline, deep green in the light scheme and the brighter
// window green in the dark one, so it stands out against the surfaces of either. A control
// filled with a strong colour (a primary button, a selected tab) draws it in its label colour
// instead, which is what shows on its fill.

// Whether `widget` shows the ring now: it has the focus, and the keyboard brought it there
// (the toolkit's rule: no ring after a click).
bool nimbraShowsFocusRing(const QWidget* widget);

// The ring's colour on the window's surfaces in the colour scheme in effect.
QColor nimbraFocusRingColor();

// The ring along the inside of `outline` (the control's own rounded rectangle, radius `radius`).
void paintNimbraFocusRing(QPainter& painter, const QRectF& outline, double radius,
                          const QColor& color = nimbraFocusRingColor());

}  // namespace nimbra
