#pragma once

#include <vector>

#include <QLocale>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include "records/Date.h"
#include "records/TrafficSample.h"

namespace nimbra {

// The live traffic chart works in KB/s: bytes per second × 1/1024.
inline constexpr double kBytesPerKilobyte = 1024.0;
inline double kilobytesPerSecond(double bytesPerSecond) { return bytesPerSecond / kBytesPerKilobyte; }

// The top of the vertical scale in KB/s: the highest upload or download rate of the samples
// rounded up to the next multiple of 100, never below 400.
double trafficChartTop(const std::vector<TrafficSample>& samples);

// The values of the vertical axis' marks from 0 to `top`: about `desiredCount` marks at a step of
// 1, 2, 2.5 or 5 times a power of ten.
std::vector<double> trafficAxisValues(double top, int desiredCount = 5);

// Every whole minute from `first` to `last`, both included.
std::vector<Date> minuteMarks(Date first, Date last);

// A minute mark's label in local time: two-digit hour and minute, on the locale's clock (12- or
// 24-hour) but without an AM/PM marker.
QString minuteLabel(Date date, const QLocale& locale);

// A smooth curve through the points (sorted by x) that is monotone between each pair of
// neighbours: it never rises above the higher or dips below the lower of two neighbouring
// points, so a curve through rates that are never negative never crosses the zero line.
QPainterPath monotoneCurve(const std::vector<QPointF>& points);

// The area under such a curve down to the horizontal line at `baseline`.
QPainterPath monotoneArea(const std::vector<QPointF>& points, double baseline);

// What the chart maps onto its plot: the time span on the horizontal axis (seconds since 1970)
// and the top of the vertical one (KB/s).
struct TrafficChartDomain {
  double first = 0;
  double last = 0;
  double top = 400;

  // The samples' span (a single sample sits in the middle of a two-second span) and their top.
  static TrafficChartDomain of(const std::vector<TrafficSample>& samples);
  // The domain `progress` (0…1) of the way from `from` to `to`, linearly.
  static TrafficChartDomain between(const TrafficChartDomain& from, const TrafficChartDomain& to, double progress);

  friend bool operator==(const TrafficChartDomain&, const TrafficChartDomain&) = default;
};

}  // namespace nimbra
