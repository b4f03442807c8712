#include "ui/sessions/SessionListView.h"

#include <QAccessible>
#include <QKeyEvent>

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

QItemSelectionModel::SelectionFlags SessionListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
  if (event && event->type() == QEvent::KeyPress && movesTheRow(static_cast<const QKeyEvent*>(event)->key()))
    return QItemSelectionModel::NoUpdate;
  return QListView::selectionCommand(index, event);
}

void SessionListView::tellCurrentRow() {
  rowUntold_ = false;
  sinceRowTold_.start();
  const QModelIndex current = currentIndex();
  if (!QAccessible::isActive() || !hasFocus() || !current.isValid()) return;
  QAccessibleEvent focused(this, QAccessible::Focus);
  focused.setChild(current.row());
  QAccessible::updateAccessibility(&focused);
}

void SessionListView::keyPressEvent(QKeyEvent* event) {
  keyRepeating_ = event->isAutoRepeat() && movesTheRow(event->key());
  QListView::keyPressEvent(event);
  keyRepeating_ = false;
}

void SessionListView::keyReleaseEvent(QKeyEvent* event) {
  QListView::keyReleaseEvent(event);
  if (!event->isAutoRepeat() && rowUntold_) tellCurrentRow();
}

void SessionListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  const bool tell =
      !keyRepeating_ || !sinceRowTold_.isValid() || std::chrono::milliseconds(sinceRowTold_.elapsed()) >= kRepeatTellInterval;
  // The list's own handling tells of the row; the view's beneath it only draws it.
  QAbstractItemView::currentChanged(current, previous);
  if (tell) {
    tellCurrentRow();
  } else {
    rowUntold_ = true;
  }
}

}  // namespace nimbra
