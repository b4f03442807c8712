#pragma once

class QAbstractButton;

namespace nimbra {

// Sets up a button that paints itself as a row of a list: named for screen readers by its text
// (set the text first), a pointing-hand cursor, keyboard focus, as wide as its column, repainted
// when the colour scheme changes and laid out again when the fonts change.
void setUpNimbraRowButton(QAbstractButton* row);

}  // namespace nimbra
