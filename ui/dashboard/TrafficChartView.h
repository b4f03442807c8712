#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QStaticText>
#include <QWidget>

#include "app/Scheduler.h"
#include "records/TrafficSample.h"
#include "ui/dashboard/TrafficChartScale.h"
#include "ui/kit/NimbraBackdrop.h"

namespace nimbra {

class NimbraMotionTimer;

// The plot of the live traffic chart: download (green) and upload (coral) rates in KB/s over
// time, each as a monotone curve over a soft area, on a vertical scale from 0 to
// `trafficChartTop`, with dashed grid lines and value labels on the leading edge and one label
// per whole minute along the bottom.
//
// When a new sample arrives (the last sample's id changed) the chart moves to its new span and
// scale linearly over 0.7 s, if the caller allows motion; any other redraw is immediate. The
// frame timer runs only during such a transition and only while the chart is shown. Each frame
// repaints the chart's rectangle alone, and draws there only what moves (the curves and the
// minute labels) over one kept picture of the card, the grid and the value labels, which is
// redrawn only when the scale, the size, the colours or the language change.
class TrafficChartView : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTransition{700};
  static constexpr int kHeight = 190;

  TrafficChartView(Scheduler& scheduler, QWidget* parent);

  // New samples (oldest first). `allowMotion`: the dashboard is capturing and motion is not
  // reduced; only then does a new last sample start a transition.
  void setSamples(std::vector<TrafficSample> samples, bool allowMotion);
  // Ends a running transition at its target (capture stopped, motion reduced).
  void finishTransition();
  // Reads the accessible texts again in the current interface language.
  void refreshTexts();

  const std::vector<TrafficSample>& samples() const { return samples_; }
  bool isTransitionRunning() const { return transitionRunning_; }
  // The span and scale drawn now (between the old and the new one during a transition).
  TrafficChartDomain shownDomain() const;
  TrafficChartDomain targetDomain() const { return target_; }
  // Where the plot is drawn inside the widget (the labels lie outside it).
  QRectF plotRect() const;

  QSize sizeHint() const override { return QSize(400, kHeight); }
  QSize minimumSizeHint() const override { return QSize(200, kHeight); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void advanceTransition();
  void setTransitionRunning(bool running);
  // The width the value labels take at the scale's `top` (kept for the latest top and language).
  double axisLabelWidth(double top) const;
  // The backdrop with the grid lines at `shownTop` and the values of `top`'s marks.
  const QPixmap& grid(const QRectF& plot, double top, double shownTop);
  const QStaticText& minuteText(const QString& label);

  Scheduler& scheduler_;
  std::vector<TrafficSample> samples_;
  TrafficChartDomain from_;
  TrafficChartDomain target_;
  Scheduler::Clock::time_point transitionStart_{};
  bool transitionRunning_ = false;
  NimbraMotionTimer* frames_;
  NimbraBackdrop backdrop_;

  struct AxisWidth {
    double top = -1;
    std::string language;
    double width = 0;
  };
  mutable AxisWidth axisWidth_;
  struct GridKey {
    qint64 backdrop = 0;
    QRectF plot;
    double top = 0;
    double shownTop = 0;
    std::string language;
    friend bool operator==(const GridKey&, const GridKey&) = default;
  };
  GridKey gridKey_;
  QPixmap grid_;
  // Laid-out minute labels, kept for the language they were laid out in.
  std::map<QString, QStaticText> minuteTexts_;
  std::string minuteTextsLanguage_;
};

}  // namespace nimbra
