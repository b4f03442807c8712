#pragma once

#include <chrono>

#include <QAccessible>
#include <QDBusConnection>

class QWidget;

namespace nimbra {

// How long a screen reader may take to catch up with the focus changes it was told: it reads its
// events some time after they were sent (seconds behind under load), and until it has read where
// the keyboard went it still holds the object the keyboard left.
inline constexpr std::chrono::seconds kNimbraScreenReaderCatchUp{5};

// A focus told again on the control that has the keyboard already (tellNimbraFocusAgain): a
// screen reader says nothing of a focus on the object it is on, so the bus is told of the object
// around the control first, then of the control, the same living object.
class NimbraFocusToldAgainEvent final : public QAccessibleEvent {
 public:
  explicit NimbraFocusToldAgainEvent(QObject* control) : QAccessibleEvent(control, QAccessible::Focus) {}
};

// A focus change, told to the desktop's accessibility bus without a word about an object that is
// gone. The toolkit's bridge (Qt 6.4) tells each focus change by first telling the object it told
// focused before that it lost the focus, whatever became of that object since: a row of a list
// whose accessible objects the list let go, a control deleted with the part it was in. A screen
// reader asks such an object what it is, finds nothing, and logs "Event is from
// potentially-defunct source" each time. Here the object told before is told it lost the focus
// only while it still exists; then the new one is told focused, as the bridge does. A focus told
// again (NimbraFocusToldAgainEvent) first leads the screen reader to the object around the
// control, so that it moves to the control anew without the control's object being made anew (the
// old one would be gone while the screen reader still holds it).
class NimbraAtSpiFocus {
 public:
  // Focus changes go out on `connection` (the bridge's, whose objects live under
  // /org/a11y/atspi/accessible) from now on; a disconnected one stops them.
  static void sendOn(QDBusConnection connection);
  // Tells the bus of the focus change `event` reports, when there is a connection to tell it on
  // and `event` is one. Returns whether it did; when it did not, the bridge tells it as it does.
  static bool send(QAccessibleEvent* event);
  // Whether a screen reader on the bus may still hold `part` or an object inside it (a window of
  // its own that it owns included) as the one with the keyboard: the keyboard is there, or it was
  // told to be there less than kNimbraScreenReaderCatchUp ago. False while no bus is told.
  static bool mayStillHold(const QWidget* part);
};

}  // namespace nimbra
