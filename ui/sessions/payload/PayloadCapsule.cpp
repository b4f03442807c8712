#include "ui/sessions/payload/PayloadCapsule.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {

PayloadCapsule::PayloadCapsule(const Look& look, QWidget* parent) : QWidget(parent), look_(look) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setNimbraAccessible(this, QAccessible::StaticText, QString());
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  connect(&NimbraAppearance::instance(), &NimbraAppearance::fontsChanged, this, [this] {
    updateGeometry();
    update();
  });
}

QFont PayloadCapsule::textFont() const {
  return look_.monospaced ? nimbraMonospacedFont(look_.fontSize, look_.weight) : nimbraFont(look_.fontSize, look_.weight);
}

void PayloadCapsule::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  refreshAccessibleName();
  updateGeometry();
  update();
}

void PayloadCapsule::setSymbol(std::string_view symbol) {
  symbol_ = std::string(symbol);
  updateGeometry();
  update();
}

void PayloadCapsule::setForeground(NimbraColorRole color) {
  foreground_ = std::move(color);
  update();
}

void PayloadCapsule::setBackground(NimbraColorRole color) {
  background_ = std::move(color);
  update();
}

void PayloadCapsule::setAccessibleLabel(const QString& label) {
  accessibleLabel_ = label;
  refreshAccessibleName();
}

void PayloadCapsule::refreshAccessibleName() {
  setNimbraAccessibleName(this, accessibleLabel_.isEmpty() ? text_ : accessibleLabel_);
}

QSize PayloadCapsule::sizeHint() const {
  qreal width = 2 * look_.horizontalPadding + QFontMetricsF(textFont()).horizontalAdvance(text_);
  if (!symbol_.empty()) width += look_.symbolSize + (text_.isEmpty() ? 0 : look_.spacing);
  return {static_cast<int>(std::ceil(width)), look_.height};
}

void PayloadCapsule::paintEvent(QPaintEvent*) {
  const NimbraPalette palette = NimbraAppearance::instance().palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect());
  if (background_) painter.fillPath(nimbraRoundedRect(bounds, bounds.height() / 2), background_(palette));
  const QColor color = foreground_ ? foreground_(palette) : palette.primaryText();
  qreal x = look_.horizontalPadding;
  if (!symbol_.empty()) {
    QFont symbolFont = nimbraSymbolFont(look_.symbolSize);
    symbolFont.setWeight(look_.symbolWeight);
    painter.setFont(symbolFont);
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, look_.symbolSize, bounds.height()), Qt::AlignCenter, nimbraSymbolText(symbol_));
    x += look_.symbolSize + look_.spacing;
  }
  painter.setFont(textFont());
  painter.setPen(color);
  painter.drawText(QRectF(x, 0, bounds.width() - x, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   text_);
}

void PayloadCapsule::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateGeometry();
}

}  // namespace nimbra
