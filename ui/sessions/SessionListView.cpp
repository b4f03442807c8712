#include "ui/sessions/SessionListView.h"

#include <QAccessible>
#include <QKeyEvent>

#include "ui/kit/NimbraKeyTimes.h"

namespace nimbra {

namespace {

bool movesTheRow(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

SessionListView::SessionListView(Scheduler& scheduler, QWidget* parent)
    : QListView(parent), keysSettle_(scheduler, this, kKeysSettle, [this] {
        // A pause between repeats: the key's last release starts the wait again.
        if (!heldKey_) tellCurrentRow();
      }) {
  installNimbraKeyTimes();
}

QItemSelectionModel::SelectionFlags SessionListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
  if (event && event->type() == QEvent::KeyPress && movesTheRow(static_cast<const QKeyEvent*>(event)->key()))
    return QItemSelectionModel::NoUpdate;
  return QListView::selectionCommand(index, event);
}

void SessionListView::tellCurrentRow() {
  const QModelIndex current = currentIndex();
  if (!hasFocus()) return;
  arrivalTold_ = true;
  if (!QAccessible::isActive() || !current.isValid()) return;
  // A screen reader takes the focus on the object it is on already for no news and says nothing.
  // The list lets its rows' accessible objects go (the toolkit makes them anew when asked), so
  // the row told again is a new object, and is read.
  if (current.row() == toldRow_) {
    QAccessibleTableModelChangeEvent renewed(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&renewed);
  }
  toldRow_ = current.row();
  QAccessibleEvent focused(this, QAccessible::Focus);
  focused.setChild(current.row());
  QAccessible::updateAccessibility(&focused);
}

void SessionListView::keyPressEvent(QKeyEvent* event) {
  // A repeat starts the wait and holds it until the key's last release; any press while it lasts
  // (one the desktop delivers late, or the user's own) makes it longer. A press that is no repeat
  // follows a release, seen or not (the keyboard may have been elsewhere).
  const bool repeated = keyRepeat_.isRepeat(*event);
  if (movesTheRow(event->key())) {
    setHeldKey(repeated ? event->key() : 0);
    if (repeated || keysSettle_.isWaiting()) keysSettle_.restart();
  }
  QListView::keyPressEvent(event);
}

void SessionListView::keyReleaseEvent(QKeyEvent* event) {
  keyRepeat_.noteRelease(*event);
  QListView::keyReleaseEvent(event);
  if (!movesTheRow(event->key())) return;
  const bool letGo = !event->isAutoRepeat() && event->key() == heldKey_;
  if (letGo) setHeldKey(0);
  if (letGo || keysSettle_.isWaiting()) keysSettle_.restart();
}

void SessionListView::focusOutEvent(QFocusEvent* event) {
  toldRow_ = -1;
  arrivalTold_ = false;
  // The key's release goes where the keyboard went.
  setHeldKey(0);
  QListView::focusOutEvent(event);
}

void SessionListView::setHeldKey(int key) {
  if (key == heldKey_) return;
  const bool wasHeld = heldKey_ != 0;
  heldKey_ = key;
  if (wasHeld != (key != 0)) emit keyHeldChanged(key != 0);
}

void SessionListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The list's own handling tells of the row; the view's beneath it only draws it.
  QAbstractItemView::currentChanged(current, previous);
  // The row the keyboard arrives on (taken back as current while the list handles its focus-in)
  // is told once the list's own report is out (SessionListPanel): told now as well, it would be
  // told again a moment later as a new object, and a screen reader would find the first one gone.
  if (!keysSettle_.isWaiting() && !heldKey_ && arrivalTold_) tellCurrentRow();
}

}  // namespace nimbra
