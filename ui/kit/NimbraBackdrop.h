#pragma once

#include <functional>

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>

namespace nimbra {

// What lies behind a widget that paints every pixel of its rectangle itself
// (Qt::WA_OpaquePaintEvent), so that repainting it costs its own rectangle alone: without it Qt
// repaints the parent card, the page and the window's canvas under every frame of an animation.
//
// The backdrop is the own painting of each ancestor, from the window down to the parent, in the
// widget's rectangle (no siblings, no children). It is drawn once and kept until the widget moves
// within its window, the widget or the window changes size, the pixel ratio or the colour scheme
// changes, or the owner calls invalidate(). So the ancestors must paint, behind the widget, only
// what follows from their size and the colour scheme (card surfaces, the canvas gradient).
// Ancestors with a graphics effect (a page fading in) are left out: their own painting is
// nothing, and with the effect's opacity applied to the opaque widget as a whole the result on
// screen equals the ancestors drawn under a translucent widget.
class NimbraBackdrop {
 public:
  // The backdrop for `widget` now, with `decorate` (static layers of the widget, drawn once)
  // painted over it in the widget's coordinates.
  const QPixmap& of(const QWidget& widget, const std::function<void(QPainter&)>& decorate = {});
  void invalidate() { pixmap_ = QPixmap(); }

 private:
  struct Key {
    QPoint position;  // in the window
    QSize size;
    QSize windowSize;
    qreal ratio = 0;
    bool dark = false;
    friend bool operator==(const Key&, const Key&) = default;
  };
  Key key_;
  QPixmap pixmap_;
};

}  // namespace nimbra
