#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QComboBox;
class QWidget;

namespace nimbra {

class NimbraPalette;

// Colours and strokes shared by the rule-set cards, the list header, the table and its rows.

// Behind the selected rule-set card and the selected rule row.
QColor ruleSelectionHighlight(const NimbraPalette& palette);

// A 1-pixel line in the border colour along the bottom edge of `rect`.
void paintRuleDivider(QPainter& painter, const QRectF& rect, const NimbraPalette& palette);

// Fills `rect` of `self` inside the rounded shape of the card that holds it, so a header at the
// top of a card follows the card's corners.
void fillInsideCard(QPainter& painter, const QWidget* self, const QWidget* card, double radius, const QRectF& rect,
                    const QColor& color);

// The pop-up pickers of the page: the window's font at 12.
void styleRulePicker(QComboBox* picker);

}  // namespace nimbra
