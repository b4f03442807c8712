#pragma once

#include <vector>

class QWidget;

namespace nimbra {

// The widget that has the focus in `window`: the application's focus widget when the window is
// active, else the one the window gives the focus to when it becomes active.
QWidget* nimbraFocusIn(const QWidget* window);

// Whether Tab stops at `widget`, as the platform's setting has it (every control, or text and
// lists only).
bool isNimbraTabStop(const QWidget* widget);

// The Tab stops inside `part`, in the window's Tab chain order.
std::vector<QWidget*> nimbraTabStopsOf(QWidget* part);

// Moves the focus one Tab stop on (or back) along `parts`, taken one after another in the given
// order, the stops of each in chain order, wrapping around; focus outside them goes to the first
// (or last) stop. Scrolls the stop into view. False, and nothing moves, when there is no stop.
bool moveNimbraFocusAlong(const std::vector<QWidget*>& parts, bool forward);

}  // namespace nimbra
