#pragma once

#include <chrono>

#include <QElapsedTimer>
#include <QListView>

namespace nimbra {

// The rows of the session list. The arrow, page and Home/End keys move its current row alone: the
// row chosen (the selection assistive technology reads as chosen) is made to follow by the list
// once the keys pause, so a key pressed again and again tells a screen reader of each row it
// reaches and of nothing else. A key held down repeats faster than a screen reader can take in
// what each row costs it (the row focused, the row left, the scroll bar): while it repeats, a row
// it reaches is told only when kRepeatTellInterval has passed since the last one, and the row it
// stops on is told as it is let go. A click, Space and a search by typing choose at once, as in
// any list.
class SessionListView final : public QListView {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRepeatTellInterval{150};

  using QListView::QListView;

  // Tells assistive technology that the current row has the keyboard (while the list has it).
  void tellCurrentRow();

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  bool keyRepeating_ = false;
  // A row a repeating key reached and that was not told.
  bool rowUntold_ = false;
  QElapsedTimer sinceRowTold_;
};

}  // namespace nimbra
