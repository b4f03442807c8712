#include "ui/sessions/SessionListView.h"

#include <QKeyEvent>

namespace nimbra {

QItemSelectionModel::SelectionFlags SessionListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
  if (event && event->type() == QEvent::KeyPress) {
    switch (static_cast<const QKeyEvent*>(event)->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        return QItemSelectionModel::NoUpdate;
      default:
        break;
    }
  }
  return QListView::selectionCommand(index, event);
}

}  // namespace nimbra
