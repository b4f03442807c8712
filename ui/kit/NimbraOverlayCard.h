#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

#include "ui/kit/NimbraLabel.h"

class QPainter;

namespace nimbra {

class NimbraCardTransition;

// The card of a guide or document overlay: the raised surface under a diagonal wash from the
// top-leading corner, a 1-pixel outline, and behind it a dimmed backdrop with a soft shadow under
// the card. The overlay lays its content out on the card, places it with `fitToContent` or
// `centre`, and paints the backdrop from its own paintEvent with `paintBackdrop`.
class NimbraOverlayCard : public QWidget {
 public:
  // `from` at the top-leading corner, `to` at the bottom-trailing one, each at its own opacity
  // in the dark and the light scheme. With `clearAtMiddle` the wash is transparent halfway.
  struct Wash {
    QColor from;
    double fromDark;
    double fromLight;
    QColor to;
    double toDark;
    double toLight;
    bool clearAtMiddle = true;
  };
  // How dark the backdrop and the card's shadow are (black at these opacities in the dark and
  // the light scheme), and the shadow's blur and offset.
  struct Backdrop {
    double dimDark;
    double dimLight;
    double shadowDark;
    double shadowLight;
    double shadowBlur;
    QPointF shadowOffset;
  };
  struct Style {
    double radius;
    Wash wash;
    NimbraColorRole outline;
    Backdrop backdrop;
  };

  // A card of the fixed `width` on `overlay`.
  NimbraOverlayCard(Style style, int width, QWidget* overlay);

  double radius() const { return style_.radius; }

  // Sizes the card to its layout's height at its width and centres it on the overlay, never
  // closer than `margin` to the overlay's top.
  void fitToContent(int margin);
  // Gives the card `height` and centres it the same way.
  void centre(int height, int margin);

  // The dimmed backdrop over `area` and the card's shadow (through `transition` while the card
  // comes or goes, which also paints the card's picture).
  void paintBackdrop(QPainter& painter, const QRect& area, const NimbraCardTransition* transition = nullptr) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Style style_;
};

}  // namespace nimbra
