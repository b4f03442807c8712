#include "ui/sessions/payload/PayloadPresentationPicker.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"

namespace nimbra {

namespace {
QFont segmentFont() { return nimbraFont(12, QFont::DemiBold); }
}  // namespace

PayloadPresentationPicker::PayloadPresentationPicker(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(3, 3, 3, 3);
  row->setSpacing(4);
  setNimbraAccessible(this, QAccessible::PageTabList, qt::localized("显示方式"));
  for (std::size_t i = 0; i < kAllPayloadPresentations.size(); ++i) {
    auto* segment = new PayloadPresentationSegment(kAllPayloadPresentations[i], this);
    segments_[i] = segment;
    row->addWidget(segment, 1);
    connect(segment, &QAbstractButton::clicked, this, [this, presentation = kAllPayloadPresentations[i]] {
      if (presentation == selected_) return;
      setSelected(presentation);
      emit presentationSelected(presentation);
    });
  }
  setSelected(PayloadPresentation::parsed);
  retranslate();
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void PayloadPresentationPicker::setSelected(PayloadPresentation presentation) {
  selected_ = presentation;
  for (auto* segment : segments_) segment->setChecked(segment->presentation() == presentation);
}

void PayloadPresentationPicker::setAccent(QColor accent) {
  for (auto* segment : segments_) segment->setAccent(accent);
}

QAbstractButton* PayloadPresentationPicker::segment(PayloadPresentation presentation) const {
  return segments_[static_cast<std::size_t>(presentation)];
}

void PayloadPresentationPicker::retranslate() {
  setNimbraAccessibleName(this, qt::localized("显示方式"));
  for (auto* segment : segments_) segment->setText(qt::localized(to_string(segment->presentation())));
}

void PayloadPresentationPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(nimbraRoundedRect(QRectF(rect()), 8), NimbraAppearance::instance().palette().controlFill());
}

PayloadPresentationSegment::PayloadPresentationSegment(PayloadPresentation presentation, QWidget* parent)
    : QAbstractButton(parent), presentation_(presentation), accent_(nimbraGreen()) {
  setCheckable(true);
  setAutoExclusive(false);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setNimbraAccessiblePageTab(this);
}

void PayloadPresentationSegment::setAccent(QColor accent) {
  accent_ = accent;
  update();
}

QSize PayloadPresentationSegment::sizeHint() const {
  return {QFontMetrics(segmentFont()).horizontalAdvance(text()) + 22, 28};
}

QSize PayloadPresentationSegment::minimumSizeHint() const { return sizeHint(); }

void PayloadPresentationSegment::paintEvent(QPaintEvent*) {
  const NimbraPalette palette = NimbraAppearance::instance().palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (isChecked()) {
    const QPainterPath shape = nimbraRoundedRect(bounds, 6);
    painter.fillPath(shape, withOpacity(accent_, palette.choose(0.18, 0.12)));
    painter.setPen(QPen(withOpacity(accent_, 0.5), 1));
    painter.drawPath(shape);
  }
  if (nimbraShowsFocusRing(this)) paintNimbraFocusRing(painter, bounds, 6);
  painter.setFont(segmentFont());
  painter.setPen(isChecked() ? accent_ : palette.secondaryText());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace nimbra
