#pragma once

class QWidget;

namespace nimbra::testing {

// What the desktop does when it unmaps a shown window (a window manager hiding it, xdotool's
// windowunmap) and maps it again: the window stays shown for Qt but is no longer exposed, and
// draws nothing. Delivered at once.
void setWindowExposed(QWidget& window, bool exposed);

}  // namespace nimbra::testing
