#pragma once

#include <chrono>

#include <QListView>

#include "app/Debounce.h"
#include "ui/kit/NimbraKeyRepeat.h"
#include "ui/kit/accessibility/NimbraAccessibleSettling.h"

namespace nimbra {

class Scheduler;

// The rows of the session list. The arrow, page and Home/End keys move its current row alone: the
// row chosen (the selection assistive technology reads as chosen) is made to follow by the list
// once the keys pause, so a key pressed again and again tells a screen reader of each row it
// reaches and of nothing else. A click, Space and a search by typing choose at once, as in any
// list.
//
// A key held down tells nothing of the rows it passes. The screen reader stops speaking at each
// press the desktop hands it (25 a second), so no row would be heard; and each row told costs it
// several events to work through, in the same loop that must answer the desktop's question about
// every press before the window gets the press. Once it lagged by more than the toolkit's 100 ms,
// the toolkit gave the window the presses itself ("QSpiApplication::keyEventError … NoReply"),
// and the screen reader went on taking them, and stopping its speech, long after the key was let
// go. A repeat is a press marked as one, or a press following at once the release of the same key
// (NimbraKeyRepeat: the toolkit splits a repeat it got late into a release and a new press).
// A held key is over only at its last release, the one that is no repeat: on a busy machine
// the repeats reach the window with gaps longer than any pause, and a pause would be taken for
// the key let go while it is still down. The row the key stops on is told once the keyboard's
// events have paused for kKeysSettle after that release; a press within that pause puts it off
// again, and the row is told after it, whether the press moved it or not (each such press stopped
// the speech; a row told again is told as a new object). The detail waits for the release too
// (keyHeldChanged).
class SessionListView final : public QListView {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kKeysSettle = kNimbraSettlePause;

  SessionListView(Scheduler& scheduler, QWidget* parent);

  // Tells assistive technology that the current row has the keyboard (while the list has it).
  void tellCurrentRow();

 signals:
  // A navigation key began to repeat, or was let go (or the keyboard left the list meanwhile).
  void keyHeldChanged(bool held);

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void setHeldKey(int key);

  // Waits from a held key's first repeat until its keys settle, kKeysSettle after the last
  // key event once the key is let go; then the row they stopped on is told.
  Debounce keysSettle_;
  NimbraKeyRepeat keyRepeat_;
  // The navigation key repeating now, until its last release (0: none).
  int heldKey_ = 0;
  // The row last told while the list kept the keyboard (-1: none).
  int toldRow_ = -1;
  // Whether the keyboard's arrival in the list has been told (with the row it arrived on); until
  // then a new current row waits to be told with it.
  bool arrivalTold_ = false;
};

}  // namespace nimbra
