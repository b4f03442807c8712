#pragma once

class QWidget;

namespace nimbra {

// Return and Enter press the focused button the way Space does, as on the desktops the window
// runs on: the toolkit's buttons answer Space only (a push button answers Return in a dialog
// alone). A button that opens a menu keeps the toolkit's keys, and an overlay with a default
// action (a confirmation) keeps Return for it, as the overlay host routes it. Held down, Return
// and Space press a button once, however the window gets the key's repeats. A "&" in the label of
// a button that draws it as it is makes no Alt shortcut of it. One application filter does it for
// every window.

// Installs the filter once; cheap after the first call.
void installNimbraButtonKeys();

// Whether Return pressed on `widget` presses it.
bool nimbraPressesOnReturn(const QWidget* widget);

}  // namespace nimbra
