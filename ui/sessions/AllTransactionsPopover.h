#pragma once

#include <cstddef>

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include "records/http/HTTPTransactionCache.h"

class QListView;

namespace nimbra {

class NimbraCircleButton;
class NimbraLabel;

// The rows of the list of all transactions of a session.
class AllTransactionsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit AllTransactionsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  void setTransactions(SharedHTTPTransactions transactions, std::size_t currentIndex);
  const NimbraHTTPTransaction& transactionAt(int row) const;
  std::size_t currentIndex() const { return currentIndex_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  SharedHTTPTransactions transactions_;
  std::size_t currentIndex_ = 0;
};

// One row: number disc, method, target cut in the middle, status capsule ("—" without a
// response) and size; the shown transaction on a coral wash.
class AllTransactionsDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 44;

  AllTransactionsDelegate(const AllTransactionsModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const AllTransactionsModel& model_;
};

// The popover that lists every HTTP transaction of the session, 430 × 430 on the raised
// surface: a title with the count and a close button over the scrolling rows. It opens with the
// shown transaction scrolled to the middle; choosing a row shows that transaction at once.
// Clicking outside closes it.
class AllTransactionsPopover : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 430;

  explicit AllTransactionsPopover(QWidget* parent);

  // Fills the list, places the popover over `anchor` (below it when there is no room above) and
  // shows it.
  void present(const SharedHTTPTransactions& transactions, std::size_t currentIndex, QWidget* anchor);

  QListView* listView() const { return list_; }
  AllTransactionsModel* listModel() const { return model_; }
  NimbraCircleButton* closeButton() const { return close_; }
  NimbraLabel* subtitleLabel() const { return subtitle_; }

 signals:
  void transactionChosen(int index);
  // Closed by its button, by a click outside or by Esc.
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  NimbraLabel* title_;
  NimbraLabel* subtitle_;
  NimbraCircleButton* close_;
  QListView* list_;
  AllTransactionsModel* model_;
};

}  // namespace nimbra
