#pragma once

#include <vector>

#include "records/TrafficSample.h"
#include "ui/kit/NimbraCard.h"

class QStackedLayout;

namespace nimbra {

class NimbraEmptyState;
class NimbraLabel;
class Scheduler;
class TrafficChartView;

// The dashboard's live traffic card: the title "实时流量" with the upload and download legend,
// over the chart, or over a placeholder while there are no samples yet.
class TrafficChartCard : public NimbraCard {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 430;
  static constexpr int kHeight = 268;

  TrafficChartCard(Scheduler& scheduler, QWidget* parent);

  void setSamples(std::vector<TrafficSample> samples, bool allowMotion);
  // Reads every text again in the current interface language.
  void refreshTexts();

  TrafficChartView* chart() const { return chart_; }
  NimbraEmptyState* emptyState() const { return empty_; }
  bool isShowingChart() const;
  QString title() const;
  QStringList legendLabels() const;

 private:
  NimbraLabel* title_;
  NimbraLabel* uploadLegend_;
  NimbraLabel* downloadLegend_;
  QStackedLayout* plotArea_;
  NimbraEmptyState* empty_;
  TrafficChartView* chart_;
};

}  // namespace nimbra
