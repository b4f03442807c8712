#include "ui/kit/NimbraBadge.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/kit/accessibility/NimbraAccessibility.h"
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
  setNimbraAccessibleName(this, title);
  updateGeometry();
  update();
}

void NimbraBadge::setTint(QColor tint) {
  tint_ = tint;
  update();
}

QSize NimbraBadge::sizeHint() const { return sizeFor(title_); }

QSize NimbraBadge::sizeFor(const QString& title) {
  const double text = QFontMetricsF(nimbraFont(11, QFont::Medium)).horizontalAdvance(title);
  return QSize(static_cast<int>(std::ceil(text)) + 14, 22);
}

void NimbraBadge::paint(QPainter& painter, const QRectF& rect, const QString& title, const QColor& tint) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = nimbraRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 5);
  painter.fillPath(shape, withOpacity(tint, 0.08));
  painter.setPen(QPen(withOpacity(tint, 0.72), 1.0));
  painter.drawPath(shape);
  painter.setFont(nimbraFont(11, QFont::Medium));
  painter.setPen(tint);
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, title);
  painter.restore();
}

void NimbraBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QRectF(rect()), title_, tint_);
}

}  // namespace nimbra
