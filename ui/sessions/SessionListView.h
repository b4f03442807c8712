#pragma once

#include <QListView>

namespace nimbra {

// The rows of the session list. The arrow, page and Home/End keys move its current row alone: the
// row chosen (the selection assistive technology reads as chosen) is made to follow by the list
// once the keys pause, so a key held down tells a screen reader of each row it reaches and of
// nothing else. A click, Space and a search by typing choose at once, as in any list.
class SessionListView final : public QListView {
  Q_OBJECT

 public:
  using QListView::QListView;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
};

}  // namespace nimbra
