#include "ui/dashboard/NimbraDonutChart.h"

#include <QPainter>

#include "localization/Localization.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {

NimbraDonutChart::NimbraDonutChart(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  setNimbraAccessible(this, QAccessible::Chart, QString());
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void NimbraDonutChart::setSlices(std::vector<ProtocolSlice> slices, std::int64_t total) {
  slices_ = std::move(slices);
  total_ = total;
  setNimbraAccessibleName(this, donutAccessibleLabel(slices_, total_, currentInterfaceLanguageCode()));
  update();
}

void NimbraDonutChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double diameter = kFrame - 2 * kPadding;
  const QRectF circle(kOverhang + kPadding, kOverhang + kPadding, diameter, diameter);

  QPen track(withOpacity(NimbraPalette::current().secondaryText(), 0.1), kLineWidth);
  painter.setPen(track);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(circle);

  const auto segments = donutSegments(slices_, total_);
  for (std::size_t i = 0; i < segments.size() && i < slices_.size(); ++i) {
    const double length = segments[i].end - segments[i].start;
    if (length <= 0) continue;
    QPen pen(slices_[i].color, kLineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Qt counts angles counter-clockwise from three o'clock in sixteenths of a degree; the arcs
    // start at twelve o'clock and run clockwise.
    const int start = static_cast<int>(std::lround((90.0 - segments[i].start * 360.0) * 16));
    const int span = -static_cast<int>(std::lround(length * 360.0 * 16));
    painter.drawArc(circle, start, span);
  }
}

}  // namespace nimbra
