#pragma once

#include <cstddef>
#include <memory>

#include <QWidget>

#include "records/http/HTTPTransactionCache.h"
#include "ui/sessions/core/TransactionSummary.h"

namespace nimbra {

class NimbraButton;
class NimbraLabel;

// The summary of the shown transaction: its number on a coral disc, the method in coral, the
// target (cut in the middle when long), the status in its colour on a capsule ("等待响应" without
// a response) and the size; at least 66 high on the raised surface inside a coral outline.
class TransactionSummaryRow : public QWidget {
  Q_OBJECT

 public:
  explicit TransactionSummaryRow(QWidget* parent);

  void setSummary(std::size_t index, TransactionSummary summary);
  const TransactionSummary& summary() const { return summary_; }
  QString statusText() const;
  // The method, target, status and size, as a screen reader reads them.
  QString spokenSummary() const;

  QSize sizeHint() const override { return {400, 66}; }
  QSize minimumSizeHint() const override { return {200, 66}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::size_t index_ = 0;
  TransactionSummary summary_;
};

// Where the shown transaction stands among all: a dot per transaction (coral for the shown one)
// up to 18 of them, else a 150-wide bar filled to the shown one's share (never under 10).
class TransactionPositionIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::size_t kMostDots = 18;
  static constexpr double kBarWidth = 150;

  explicit TransactionPositionIndicator(QWidget* parent);

  void setPosition(std::size_t index, std::size_t count);
  bool showsDots() const { return count_ <= kMostDots; }
  // The filled part of the bar.
  double filledWidth() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::size_t index_ = 0;
  std::size_t count_ = 0;
};

// The card over the payloads of a session with several HTTP transactions: the title with the
// position counter, previous and next buttons and the button that lists all transactions; the
// summary of the shown transaction; the position indicator. Moving to another transaction is
// spoken: the counter and the summary.
class TransactionNavigatorCard : public QWidget {
  Q_OBJECT

 public:
  explicit TransactionNavigatorCard(QWidget* parent);

  void refresh(const SharedHTTPTransactions& transactions, std::size_t shownIndex);

  NimbraLabel* counterLabel() const { return counter_; }
  NimbraButton* previousButton() const { return previous_; }
  NimbraButton* nextButton() const { return next_; }
  NimbraButton* allTransactionsButton() const { return all_; }
  TransactionSummaryRow* summaryRow() const { return summary_; }
  TransactionPositionIndicator* positionIndicator() const { return position_; }

 signals:
  void previousClicked();
  void nextClicked();
  void allTransactionsClicked();

 protected:
  // Out of sight the card forgets what it showed: shown again (another session, the parsed
  // tabs again) it has nothing to announce.
  void hideEvent(QHideEvent* event) override;

 private:
  NimbraLabel* title_;
  NimbraLabel* counter_;
  NimbraButton* previous_;
  NimbraButton* next_;
  NimbraButton* all_;
  TransactionSummaryRow* summary_;
  TransactionPositionIndicator* position_;
  // What the last refresh showed: which transactions (held weakly, so a later list is never
  // taken for them), and which of them.
  struct Shown {
    std::weak_ptr<const HTTPTransactionCacheEntry> transactions;
    std::size_t index = 0;
  };
  Shown shown_;
};

}  // namespace nimbra
