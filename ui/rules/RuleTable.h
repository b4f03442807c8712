#pragma once

#include <vector>

#include "ui/kit/NimbraCard.h"
#include "ui/rules/RuleRow.h"

class QStackedLayout;

namespace nimbra {

class NimbraEmptyState;
class NimbraLabel;
class RuleRowsView;
class Scheduler;

// The rule table card: the column titles, then the rows of the selected set in a scrolling area
// of fixed height, or the empty state when no rule is visible.
class RuleTable : public NimbraCard {
  Q_OBJECT

 public:
  static constexpr int kRowsHeight = 220;
  static constexpr double kRadius = 12;

  // `scheduler` times the rule list's wait for held keys to settle (RuleRowsView).
  RuleTable(Scheduler& scheduler, QWidget* parent);

  RuleRowsView* rowsView() const { return rows_; }
  NimbraEmptyState* emptyState() const { return empty_; }
  bool isShowingEmptyState() const;

  // `setTitle` names the rows for assistive technology (they are the rules of that set).
  void refresh(std::vector<RuleRow::Content> rows, const QString& setTitle);

 private:
  std::vector<NimbraLabel*> titles_;
  QStackedLayout* stack_;
  RuleRowsView* rows_;
  NimbraEmptyState* empty_;
};

}  // namespace nimbra
