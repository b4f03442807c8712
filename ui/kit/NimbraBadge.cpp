#include "ui/kit/NimbraBadge.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/kit/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"

namespace nimbra {

NimbraBadge::NimbraBadge(const QString& title, QColor tint, QWidget* parent) : QWidget(parent), title_(title), tint_(tint) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setNimbraAccessible(this, QAccessible::StaticText, title_);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::fontsChanged, this, &QWidget::updateGeometry);
}

void NimbraBadge::setTitle(const QString& title) {
  title_ = title;
  setAccessibleName(title);
  updateGeometry();
  update();
}

void NimbraBadge::setTint(QColor tint) {
  tint_ = tint;
  update();
}

QSize NimbraBadge::sizeHint() const {
  const double text = QFontMetricsF(nimbraFont(11, QFont::Medium)).horizontalAdvance(title_);
  return QSize(static_cast<int>(std::ceil(text)) + 14, 22);
}

void NimbraBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5);
  painter.fillPath(shape, withOpacity(tint_, 0.08));
  painter.setPen(QPen(withOpacity(tint_, 0.72), 1.0));
  painter.drawPath(shape);
  painter.setFont(nimbraFont(11, QFont::Medium));
  painter.setPen(tint_);
  painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, title_);
}

}  // namespace nimbra
