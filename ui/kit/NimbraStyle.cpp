#include "ui/kit/NimbraStyle.h"

#include <algorithm>

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {
namespace {

constexpr int kHandleInset = 3;
constexpr int kMinimumHandleLength = 28;

}  // namespace

NimbraStyle::NimbraStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int NimbraStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == PM_ScrollBarSliderMin) return kMinimumHandleLength;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect NimbraStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                  const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, subControl, widget);
  const QRect area = bar->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int length = horizontal ? area.width() : area.height();
  const qint64 range = qint64(bar->maximum) - bar->minimum;
  int handle = length;
  if (range > 0) {
    handle = static_cast<int>(qint64(length) * bar->pageStep / (range + bar->pageStep));
    handle = std::clamp(handle, std::min(kMinimumHandleLength, length), length);
  }
  const int start =
      sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
  // One stretch along the bar, from `from` for `size` pixels, across its whole thickness.
  const auto along = [&](int from, int size) {
    return horizontal ? QRect(area.left() + from, area.top(), size, area.height())
                      : QRect(area.left(), area.top() + from, area.width(), size);
  };
  QRect result;
  switch (subControl) {
    case SC_ScrollBarGroove: result = area; break;
    case SC_ScrollBarSlider: result = along(start, handle); break;
    case SC_ScrollBarSubPage: result = along(0, start); break;
    case SC_ScrollBarAddPage: result = along(start + handle, length - start - handle); break;
    default: return QRect();  // no arrow buttons
  }
  return visualRect(bar->direction, area, result);
}

void NimbraStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  if (bar->maximum <= bar->minimum) return;
  const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
  const QRectF shape = QRectF(handle).adjusted(kHandleInset, kHandleInset, -kHandleInset, -kHandleInset);
  if (shape.isEmpty()) return;
  const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
  const double opacity = !(bar->state & State_Enabled) ? 0.2 : active ? 0.7 : 0.45;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const double radius = std::min(shape.width(), shape.height()) / 2;
  painter->setPen(Qt::NoPen);
  painter->setBrush(withOpacity(NimbraPalette::current().secondaryText(), opacity));
  painter->drawRoundedRect(shape, radius, radius);
  painter->restore();
}

}  // namespace nimbra
