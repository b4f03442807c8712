#include "ui/dashboard/TrafficChartScale.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>

namespace nimbra {
namespace {

constexpr double kMinimumTop = 400;
constexpr double kTopStep = 100;

int sign(double value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// The tangents of a monotone cubic through the points (the method of Steffen, 1990): at an
// inner point the smaller of the neighbouring slopes bounds it, and it is 0 where the slopes
// change sign, so no segment overshoots its end points.
std::vector<double> monotoneTangents(const std::vector<QPointF>& p) {
  const std::size_t n = p.size();
  std::vector<double> tangents(n, 0.0);
  if (n < 2) return tangents;
  std::vector<double> h(n - 1), s(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    h[i] = p[i + 1].x() - p[i].x();
    s[i] = h[i] != 0 ? (p[i + 1].y() - p[i].y()) / h[i] : 0.0;
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double span = h[i - 1] + h[i];
    const double blended = span != 0 ? (s[i - 1] * h[i] + s[i] * h[i - 1]) / span : 0.0;
    tangents[i] = (sign(s[i - 1]) + sign(s[i])) *
                  std::min({std::abs(s[i - 1]), std::abs(s[i]), 0.5 * std::abs(blended)});
  }
  // The ends take the slope that makes the end segment's curve a parabola, limited the same way.
  auto endTangent = [](double slope, double neighbour) {
    const double t = (3 * slope - neighbour) / 2;
    return sign(t) != sign(slope) ? 0.0 : (std::abs(t) > 3 * std::abs(slope) ? 3 * slope : t);
  };
  if (n == 2) {
    tangents[0] = tangents[1] = s[0];
  } else {
    tangents[0] = endTangent(s[0], tangents[1]);
    tangents[n - 1] = endTangent(s[n - 2], tangents[n - 2]);
  }
  return tangents;
}

void appendCurve(QPainterPath& path, const std::vector<QPointF>& p) {
  const auto tangents = monotoneTangents(p);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const double third = (p[i + 1].x() - p[i].x()) / 3.0;
    path.cubicTo(QPointF(p[i].x() + third, p[i].y() + third * tangents[i]),
                 QPointF(p[i + 1].x() - third, p[i + 1].y() - third * tangents[i + 1]), p[i + 1]);
  }
}

}  // namespace

double trafficChartTop(const std::vector<TrafficSample>& samples) {
  double peak = 0;
  for (const auto& sample : samples)
    peak = std::max(peak, kilobytesPerSecond(std::max(sample.uploadRate, sample.downloadRate)));
  return std::max(kMinimumTop, kTopStep * std::ceil(peak / kTopStep));
}

std::vector<double> trafficAxisValues(double top, int desiredCount) {
  std::vector<double> values;
  if (!(top > 0) || desiredCount < 1) return {0.0};
  const double raw = top / desiredCount;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * magnitude;
  for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
    if (factor * magnitude >= raw - 1e-9 * magnitude) {
      step = factor * magnitude;
      break;
    }
  }
  for (int i = 0;; ++i) {
    const double value = i * step;
    if (value > top + 1e-9 * step) break;
    values.push_back(value);
  }
  return values;
}

std::vector<Date> minuteMarks(Date first, Date last) {
  std::vector<Date> marks;
  const double start = std::ceil(timeIntervalSince1970(first) / 60.0) * 60.0;
  for (double t = start; t <= timeIntervalSince1970(last); t += 60.0) marks.push_back(dateFromTimeIntervalSince1970(t));
  return marks;
}

QString minuteLabel(Date date, const QLocale& locale) {
  const auto milliseconds = static_cast<qint64>(std::floor(timeIntervalSince1970(date) * 1000.0));
  const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime().time();
  const QString clock = locale.timeFormat(QLocale::ShortFormat);
  const bool twelveHour = clock.contains(QLatin1Char('a'), Qt::CaseInsensitive);
  int hour = time.hour();
  if (twelveHour) {
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QPainterPath monotoneCurve(const std::vector<QPointF>& points) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points.front());
  appendCurve(path, points);
  return path;
}

QPainterPath monotoneArea(const std::vector<QPointF>& points, double baseline) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points.front().x(), baseline);
  path.lineTo(points.front());
  appendCurve(path, points);
  path.lineTo(points.back().x(), baseline);
  path.closeSubpath();
  return path;
}

TrafficChartDomain TrafficChartDomain::of(const std::vector<TrafficSample>& samples) {
  TrafficChartDomain domain;
  domain.top = trafficChartTop(samples);
  if (samples.empty()) return domain;
  domain.first = timeIntervalSince1970(samples.front().date);
  domain.last = timeIntervalSince1970(samples.back().date);
  if (domain.last <= domain.first) {
    domain.first -= 1.0;
    domain.last = domain.first + 2.0;
  }
  return domain;
}

TrafficChartDomain TrafficChartDomain::between(const TrafficChartDomain& from, const TrafficChartDomain& to,
                                               double progress) {
  const double p = std::clamp(progress, 0.0, 1.0);
  auto mix = [p](double a, double b) { return a + (b - a) * p; };
  return {mix(from.first, to.first), mix(from.last, to.last), mix(from.top, to.top)};
}

}  // namespace nimbra
