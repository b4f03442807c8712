#include "ui/kit/NimbraItemViewFocus.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>

namespace nimbra {
namespace {

constexpr const char* kWatchedProperty = "nimbraItemFocusWatched";

// An open popup's list (a picker's) takes the keys while it is up, focused or not.
bool hasKeyboard(const QAbstractItemView* view) {
  const QWidget* window = view->window();
  const bool inOpenPopup = window->windowType() == Qt::Popup && window->isVisible();
  return inOpenPopup || view->hasFocus() || view->viewport()->hasFocus();
}

void letGoOfCurrent(QAbstractItemView* view) {
  QItemSelectionModel* selection = view->selectionModel();
  if (!selection || hasKeyboard(view) || !selection->currentIndex().isValid()) return;
  selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

// Something made an item current while the keyboard is elsewhere (the toolkit's own handling, or
// code that did not go through `choose`): the focus report has gone out, but the item at least
// stops reading as focused once the turn is over, unless the keyboard has come meanwhile.
void watch(QAbstractItemView* view) {
  QItemSelectionModel* selection = view->selectionModel();
  if (!selection || view->property(kWatchedProperty).value<QObject*>() == selection) return;
  view->setProperty(kWatchedProperty, QVariant::fromValue(static_cast<QObject*>(selection)));
  QObject::connect(selection, &QItemSelectionModel::currentChanged, view,
                   [view = QPointer<QAbstractItemView>(view)](const QModelIndex& current) {
                     if (!view || !current.isValid() || hasKeyboard(view)) return;
                     QTimer::singleShot(0, view, [view] {
                       if (view) letGoOfCurrent(view);
                     });
                   });
}

}  // namespace

void NimbraItemViewFocus::choose(QAbstractItemView* view, const QModelIndex& item) {
  watch(view);
  QItemSelectionModel* selection = view->selectionModel();
  if (!selection) return;
  if (!item.isValid()) {
    selection->clear();
    return;
  }
  if (hasKeyboard(view)) {
    selection->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    return;
  }
  selection->select(item, QItemSelectionModel::ClearAndSelect);
  letGoOfCurrent(view);
}

void NimbraItemViewFocus::handle(QAbstractItemView* view, QEvent::Type event) {
  watch(view);
  QItemSelectionModel* selection = view->selectionModel();
  if (!selection) return;
  switch (event) {
    case QEvent::FocusIn:
      // Before the list's own handling, which would make its first item current and select it.
      if (!selection->currentIndex().isValid() && selection->hasSelection())
        selection->setCurrentIndex(selection->selectedIndexes().constFirst(), QItemSelectionModel::NoUpdate);
      break;
    case QEvent::FocusOut:
    case QEvent::Show:
      letGoOfCurrent(view);
      break;
    default:
      break;
  }
}

}  // namespace nimbra
