#include "ui/sessions/SessionFilterButton.h"

#include <cmath>

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include "localization/Localization.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"

namespace nimbra {

namespace {
constexpr int kFontSize = 13;
constexpr int kHorizontalPadding = 11;
constexpr int kHeight = 32;
constexpr double kCornerRadius = 6;
}  // namespace

SessionFilterButton::SessionFilterButton(std::string_view filter, QWidget* parent)
    : QAbstractButton(parent), filter_(filter) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // One filter of four applies at a time: a radio button, checked while its filter applies.
  setNimbraAccessible(this, QAccessible::RadioButton, QString());
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  connect(&appearance, &NimbraAppearance::fontsChanged, this, &QWidget::updateGeometry);
  retranslate();
}

void SessionFilterButton::setSelected(bool selected) {
  if (selected == isChecked()) return;
  setChecked(selected);
  update();
}

void SessionFilterButton::retranslate() {
  setText(QString::fromStdString(localized(filter_)));
  updateGeometry();
}

void SessionFilterButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key != Qt::Key_Left && key != Qt::Key_Right) {
    QAbstractButton::keyPressEvent(event);
    return;
  }
  // As in any group of radio buttons, an arrow goes to the neighbouring filter and applies it.
  QList<SessionFilterButton*> filters;
  for (QObject* sibling : parentWidget()->children())
    if (auto* filter = qobject_cast<SessionFilterButton*>(sibling)) filters << filter;
  const qsizetype at = filters.indexOf(this) + (key == Qt::Key_Left ? -1 : 1);
  if (at < 0 || at >= filters.size()) return;
  filters[at]->setFocus(Qt::TabFocusReason);
  filters[at]->click();
}

QColor SessionFilterButton::labelColor() const {
  return isChecked() ? QColor(Qt::white) : NimbraPalette::current().primaryText();
}

QColor SessionFilterButton::fillColor() const {
  return isChecked() ? nimbraDeepGreen() : NimbraPalette::current().controlFill();
}

std::optional<QColor> SessionFilterButton::borderColor() const {
  if (isChecked()) return std::nullopt;
  return NimbraPalette::current().border();
}

QSize SessionFilterButton::sizeHint() const {
  const double textWidth = QFontMetricsF(nimbraFont(kFontSize, QFont::Medium)).horizontalAdvance(text());
  return QSize(static_cast<int>(std::ceil(textWidth)) + 2 * kHorizontalPadding, kHeight);
}

void SessionFilterButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius);
  painter.fillPath(shape, fillColor());
  if (const auto border = borderColor()) {
    painter.setPen(QPen(*border, 1.0));
    painter.drawPath(shape);
  }
  if (hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.9), 2.0));
    painter.drawPath(nimbraRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius - 1));
  }
  painter.setFont(nimbraFont(kFontSize, QFont::Medium));
  painter.setPen(labelColor());
  painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace nimbra
