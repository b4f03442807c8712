#pragma once

#include <QEvent>

class QAbstractItemView;
class QModelIndex;

namespace nimbra {

// A list's current item is its keyboard cursor, and the toolkit tells assistive technology that
// the current item is focused whether or not the list has the keyboard: a chosen session row, or
// the chosen entry of a closed picker's list, would be a second focused object beside the control
// the user is on. So a list keeps a current item only while it has the keyboard: it lets go of
// it when the keyboard leaves (its selection stays, and is what a screen reader reads as chosen)
// and takes its selected item back as current when the keyboard returns, so the arrow keys go on
// from there. Called by NimbraFocusKeeper for the events of every list.
//
// The toolkit reports the focus the moment an item becomes current, before anything can let go
// of it: a list that follows a choice made elsewhere (the model's chosen session, refreshed with
// each update of the capture) would send a screen reader to its row while the user types in
// another control. So the window marks such a choice with `choose`, never by making the item
// current itself.
class NimbraItemViewFocus {
 public:
  static void handle(QAbstractItemView* view, QEvent::Type event);

  // Makes `item` the list's only selected item (none for an invalid index). It becomes the
  // current item at once only while the list has the keyboard (the keyboard goes on from it);
  // otherwise when the keyboard comes.
  static void choose(QAbstractItemView* view, const QModelIndex& item);
};

}  // namespace nimbra
