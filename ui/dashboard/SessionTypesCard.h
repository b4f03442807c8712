#pragma once

#include <vector>

#include <QLabel>

#include "records/CaptureSession.h"
#include "ui/dashboard/ProtocolSlice.h"
#include "ui/kit/NimbraCard.h"

namespace nimbra {

class NimbraDonutChart;
class NimbraLabel;
class NimbraSymbolView;

// The dashboard's session types card: the title "会话类型", the donut and a legend row per kind
// (dot, name, whole percentage), counted from the model's session list each time it changes.
class SessionTypesCard : public NimbraCard {
  Q_OBJECT

 public:
  static constexpr int kWidth = 430;
  static constexpr int kHeight = 268;

  explicit SessionTypesCard(QWidget* parent);

  void setSessions(const std::vector<CaptureSession>& sessions);
  const SessionTypeCounts& counts() const { return counts_; }
  // Reads every text again in the current interface language (the counts stay).
  void refreshTexts();

  NimbraDonutChart* donut() const { return donut_; }
  QString title() const;
  // Each legend row as "name percentage".
  QStringList legendTexts() const;

 private:
  struct LegendRow {
    NimbraSymbolView* dot;
    NimbraLabel* name;
    QLabel* percent;
  };
  void apply();

  NimbraLabel* title_;
  NimbraDonutChart* donut_;
  std::vector<LegendRow> rows_;
  SessionTypeCounts counts_;
};

}  // namespace nimbra
