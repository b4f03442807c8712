#pragma once

#include <QProxyStyle>

namespace nimbra {

// The window's widget style: Fusion, with scroll bars drawn the way the window's own controls
// are. Fusion paints the scroll bar handle in the button colour on a groove of nearly the same
// shade, which leaves it all but invisible in both schemes; here the groove is clear, there are
// no arrow buttons, and the handle is a capsule in the secondary text colour.
class NimbraStyle : public QProxyStyle {
 public:
  NimbraStyle();

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                       const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};

}  // namespace nimbra
