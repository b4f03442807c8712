#pragma once

#include <QDBusConnection>

class QAccessibleEvent;

namespace nimbra {

// A focus change, told to the desktop's accessibility bus without a word about an object that is
// gone. The toolkit's bridge (Qt 6.4) tells each focus change by first telling the object it told
// focused before that it lost the focus, whatever became of that object since: a row of a list
// whose accessible objects the list let go, a control deleted with the part it was in. A screen
// reader asks such an object what it is, finds nothing, and logs "Event is from
// potentially-defunct source" each time. Here the object told before is told it lost the focus
// only while it still exists; then the new one is told focused, as the bridge does.
class NimbraAtSpiFocus {
 public:
  // Focus changes go out on `connection` (the bridge's, whose objects live under
  // /org/a11y/atspi/accessible) from now on; a disconnected one stops them.
  static void sendOn(QDBusConnection connection);
  // Tells the bus of the focus change `event` reports, when there is a connection to tell it on
  // and `event` is one. Returns whether it did; when it did not, the bridge tells it as it does.
  static bool send(QAccessibleEvent* event);
};

}  // namespace nimbra
