#include "ui/rules/RulePageStyle.h"

#include <QComboBox>
#include <QPainter>
#include <QWidget>

#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {

QColor ruleSelectionHighlight(const NimbraPalette& palette) {
  return palette.choose(withOpacity(nimbraGreen(), 0.18), srgb(0.946, 0.956, 0.902));
}

void paintRuleDivider(QPainter& painter, const QRectF& rect, const NimbraPalette& palette) {
  painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), palette.border());
}

void fillInsideCard(QPainter& painter, const QWidget* self, const QWidget* card, double radius, const QRectF& rect,
                    const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF cardRect(QPointF(self->mapFrom(card, QPoint(0, 0))), QSizeF(card->size()));
  painter.setClipPath(nimbraRoundedRect(cardRect.adjusted(0.5, 0.5, -0.5, -0.5), radius));
  painter.fillRect(rect, color);
  painter.restore();
}

void styleRulePicker(QComboBox* picker) {
  picker->setFont(nimbraFont(12));
}

}  // namespace nimbra
