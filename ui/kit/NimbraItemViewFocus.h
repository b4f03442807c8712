#pragma once

#include <QEvent>

class QAbstractItemView;

namespace nimbra {

// A list's current item is its keyboard cursor, and the toolkit tells assistive technology that
// the current item is focused whether or not the list has the keyboard: a chosen session row, or
// the chosen entry of a closed picker's list, would be a second focused object beside the control
// the user is on. So a list keeps a current item only while it has the keyboard: it lets go of
// it when the keyboard leaves (its selection stays, and is what a screen reader reads as chosen)
// and takes its selected item back as current when the keyboard returns, so the arrow keys go on
// from there. Called by NimbraFocusKeeper for the events of every list.
class NimbraItemViewFocus {
 public:
  static void handle(QAbstractItemView* view, QEvent::Type event);
};

}  // namespace nimbra
