#pragma once

class QWidget;

namespace nimbra {

// While `part` is quiet, the keyboard moving among the controls inside it is not told (a key held
// down moving through a list's rows, each move a focus change): the part tells where the keyboard
// stopped itself, once it has (tellNimbraFocusAgain).
void setNimbraFocusQuiet(QWidget* part, bool quiet);
// Whether `widget` lies inside a quiet part (or is one).
bool isNimbraFocusQuiet(const QWidget* widget);

}  // namespace nimbra
