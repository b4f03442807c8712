#pragma once

class QWidget;

namespace nimbra {

// While `part` is quiet, nothing that happens inside it is told: not the keyboard moving among its
// controls, not its widgets renamed, shown, hidden, chosen or changing state (a key held down
// moving through a list whose rows are reused as it scrolls, each move a focus change and a row
// taking another rule's name). A screen reader stops its speech at every press the desktop hands
// it and would work through each of those events before the next press. Only the control it was
// last told has the keyboard is still heard as it changes. When the part is quiet no more, every
// widget inside it that changed meanwhile is a new object to assistive technology, as is all
// inside it: its old accessible object goes without a word, so nothing a screen reader kept of it
// is taken for what it shows now. The part then tells where the keyboard stopped itself.
void setNimbraPartQuiet(QWidget* part, bool quiet);
// Whether `widget` lies inside a quiet part (or is one).
bool isNimbraPartQuiet(const QWidget* widget);

}  // namespace nimbra
