#pragma once

class QAbstractButton;
class QWidget;

namespace nimbra {

// Repaints the widget whenever the colour scheme changes (its colours are read while painting).
void repaintOnColorSchemeChange(QWidget* widget);

// Sets up a button that paints itself as a row of a list: named for screen readers by its text
// (set the text first), a pointing-hand cursor, keyboard focus, as wide as its column, repainted
// when the colour scheme changes and laid out again when the fonts change.
void setUpNimbraRowButton(QAbstractButton* row);

}  // namespace nimbra
