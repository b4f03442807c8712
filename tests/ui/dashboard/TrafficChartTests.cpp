#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

#include "app/Scheduler.h"
#include "localization/Localization.h"
#include "ui/dashboard/TrafficChartCard.h"
#include "ui/dashboard/TrafficChartScale.h"
#include "ui/dashboard/TrafficChartView.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraEmptyState.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

TrafficSample sample(std::string id, double seconds, double upload, double download) {
  return TrafficSample{std::move(id), dateFromTimeIntervalSince1970(seconds), upload, download};
}

TEST(TrafficChartScale, TopIsTheNextHundredKilobytesPerSecondAndAtLeastFourHundred) {
  const struct {
    const char* why;
    std::vector<TrafficSample> samples;
    double top;
  } cases[] = {
      {"no samples", {}, 400},
      {"every rate zero", {sample("a", 1, 0, 0), sample("b", 2, 0, 0)}, 400},
      {"a peak of exactly 400 KB/s stays", {sample("a", 1, 0, 409'600)}, 400},
      {"just above 400 KB/s goes up a step", {sample("a", 1, 400.5 * 1024, 0)}, 500},
      {"1,234.5 KB/s", {sample("a", 1, 0, 1234.5 * 1024)}, 1300},
      {"upload far above download sets the scale", {sample("a", 1, 2'000 * 1024, 10), sample("b", 2, 5, 7)}, 2000},
      {"one sample only", {sample("a", 1, 512'000, 0)}, 500},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(trafficChartTop(c.samples), c.top) << c.why;
  EXPECT_DOUBLE_EQ(kilobytesPerSecond(102'400), 100) << "102,400 bytes per second plot at 100";
}

TEST(TrafficChartScale, AxisMarksFallOnRoundValuesUpToTheTop) {
  EXPECT_EQ(trafficAxisValues(400), (std::vector<double>{0, 100, 200, 300, 400}));
  EXPECT_EQ(trafficAxisValues(500), (std::vector<double>{0, 100, 200, 300, 400, 500}));
  EXPECT_EQ(trafficAxisValues(1100), (std::vector<double>{0, 250, 500, 750, 1000}));
  EXPECT_EQ(trafficAxisValues(1300), (std::vector<double>{0, 500, 1000}));
  EXPECT_EQ(trafficAxisValues(2000), (std::vector<double>{0, 500, 1000, 1500, 2000}));
}

Date localTime(int hour, int minute, int second) {
  const QDateTime time(QDate(2024, 3, 5), QTime(hour, minute, second), Qt::LocalTime);
  return dateFromTimeIntervalSince1970(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0);
}

TEST(TrafficChartScale, MinuteMarksAreTheWholeMinutesOfTheSpanLabelledWithoutAmPm) {
  const auto marks = minuteMarks(localTime(9, 4, 30), localTime(9, 6, 0));
  ASSERT_EQ(marks.size(), 2u) << "09:05 and 09:06, the end included";
  const QLocale twentyFour(QLocale::German, QLocale::Germany);
  const QLocale twelve(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(minuteLabel(marks[0], twentyFour), "09:05");
  EXPECT_EQ(minuteLabel(marks[1], twentyFour), "09:06");
  EXPECT_EQ(minuteLabel(localTime(21, 5, 0), twentyFour), "21:05");
  EXPECT_EQ(minuteLabel(localTime(21, 5, 0), twelve), "09:05") << "the locale's clock, no AM/PM marker";
  EXPECT_EQ(minuteLabel(localTime(0, 30, 0), twelve), "12:30");
  EXPECT_TRUE(minuteMarks(localTime(9, 4, 1), localTime(9, 4, 59)).empty()) << "no whole minute inside";
}

// Samples the drawn curve finely: with the x of each point, the y it has there.
std::vector<QPointF> traced(const QPainterPath& path) {
  std::vector<QPointF> points;
  for (int i = 0; i <= 4000; ++i) points.push_back(path.pointAtPercent(i / 4000.0));
  return points;
}

TEST(MonotoneCurve, PassesThroughEveryPointAndNeverOvershootsBetweenNeighbours) {
  // Screen coordinates: the zero line is y = 100, higher rates are smaller y. A flat stretch
  // at zero next to a sudden peak is where a plain spline dips below zero.
  const std::vector<QPointF> points = {{0, 100}, {10, 100}, {20, 100}, {30, 5}, {40, 100}, {50, 60}, {60, 62}, {70, 100}};
  const QPainterPath curve = monotoneCurve(points);
  for (const auto& point : points) {
    bool found = false;
    for (int i = 0; i < curve.elementCount(); ++i)
      found = found || QPointF(curve.elementAt(i)) == point;
    EXPECT_TRUE(found) << "passes through " << point.x() << "," << point.y();
  }
  for (const QPointF& p : traced(curve)) {
    EXPECT_LE(p.y(), 100.0 + 1e-6) << "never below the zero line at x = " << p.x();
    EXPECT_GE(p.y(), 5.0 - 1e-6) << "never above the highest rate at x = " << p.x();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (p.x() < points[i].x() || p.x() > points[i + 1].x()) continue;
      EXPECT_GE(p.y(), std::min(points[i].y(), points[i + 1].y()) - 1e-6) << "x = " << p.x();
      EXPECT_LE(p.y(), std::max(points[i].y(), points[i + 1].y()) + 1e-6) << "x = " << p.x();
    }
  }
  const QPainterPath area = monotoneArea(points, 100);
  EXPECT_LE(area.boundingRect().bottom(), 100.0 + 1e-6);
  EXPECT_EQ(monotoneCurve({}).elementCount(), 0);
  EXPECT_EQ(monotoneCurve({{5, 5}}).elementCount(), 1) << "one sample is one point";
}

class TrafficChartViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(500, TrafficChartView::kHeight);
    view.show();
  }
  void TearDown() override { NimbraAppearance::instance().setReduceMotion(false); }

  ManualScheduler scheduler;
  TrafficChartView view{scheduler, nullptr};
};

TEST_F(TrafficChartViewTest, MovesOverSevenTenthsOfASecondOnlyWhenANewSampleArrives) {
  view.setSamples({sample("a", 100, 0, 0), sample("b", 101, 0, 400 * 1024)}, true);
  EXPECT_FALSE(view.isTransitionRunning()) << "the first samples are drawn at once";
  const TrafficChartDomain before = view.shownDomain();

  view.setSamples({sample("a", 100, 0, 0), sample("b", 101, 0, 400 * 1024), sample("c", 102, 0, 800 * 1024)}, true);
  ASSERT_TRUE(view.isTransitionRunning());
  const TrafficChartDomain after = view.targetDomain();
  EXPECT_EQ(view.shownDomain(), before) << "it starts where the chart was";
  scheduler.advance(350ms);
  EXPECT_EQ(view.shownDomain(), TrafficChartDomain::between(before, after, 0.5)) << "linear";
  scheduler.advance(350ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isTransitionRunning(); }, 1000)) << "the frames stop at 0.7 s";
  EXPECT_EQ(view.shownDomain(), after);

  view.setSamples({sample("b", 101, 5, 5), sample("c", 102, 0, 800 * 1024)}, true);
  EXPECT_FALSE(view.isTransitionRunning()) << "the same last sample: any other redraw is immediate";

  view.setSamples({sample("c", 102, 0, 0), sample("d", 103, 0, 0)}, false);
  EXPECT_FALSE(view.isTransitionRunning()) << "no motion when the dashboard does not allow it";

  view.setSamples({sample("d", 103, 0, 0), sample("e", 104, 0, 0)}, true);
  ASSERT_TRUE(view.isTransitionRunning());
  view.hide();
  EXPECT_FALSE(view.isTransitionRunning()) << "no frames while hidden";
}

TEST_F(TrafficChartViewTest, PlotsRatesAgainstTheCurrentScale) {
  view.setSamples({sample("a", 100, 102'400, 0), sample("b", 101, 0, 0)}, false);
  const QRectF plot = view.plotRect();
  EXPECT_GT(plot.left(), 10) << "room for the values on the leading edge";
  EXPECT_DOUBLE_EQ(view.shownDomain().top, 400);
  EXPECT_DOUBLE_EQ(view.shownDomain().first, 100);
  EXPECT_DOUBLE_EQ(view.shownDomain().last, 101);
  EXPECT_FALSE(view.grab().isNull());
  view.setSamples({sample("a", 100, 0, 0)}, false);
  EXPECT_LT(view.shownDomain().first, 100) << "a single sample sits inside its span";
  EXPECT_GT(view.shownDomain().last, 100);
}

TEST_F(TrafficChartViewTest, ItsKeptGridFollowsTheScaleTheColoursAndTheLanguage) {
  setInterfaceLanguage("zh-Hans");
  const std::vector<TrafficSample> quiet{sample("a", 100, 0, 0), sample("b", 101, 0, 2048)};
  // 1,234.5 KB/s: a scale up to 1,300 with other values and a wider column for them.
  const std::vector<TrafficSample> busy{sample("a", 100, 0, 0), sample("b", 101, 1234.5 * 1024, 2048)};
  auto drawnAfresh = [&](const std::vector<TrafficSample>& samples) {
    ManualScheduler clock;
    TrafficChartView fresh(clock, nullptr);
    fresh.resize(view.size());
    fresh.setSamples(samples, false);
    return fresh.grab().toImage();
  };
  auto drawn = [&] { return view.grab().toImage(); };

  view.setSamples(quiet, false);
  ASSERT_EQ(drawn(), drawnAfresh(quiet));
  view.setSamples(busy, false);
  EXPECT_EQ(drawn(), drawnAfresh(busy)) << "a new scale";
  setInterfaceLanguage("en");  // a Latin font for the values
  EXPECT_EQ(drawn(), drawnAfresh(busy)) << "English";
  setInterfaceLanguage("zh-Hans");
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::dark);
  EXPECT_EQ(drawn(), drawnAfresh(busy)) << "dark";
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system);
  view.resize(620, TrafficChartView::kHeight);
  EXPECT_EQ(drawn(), drawnAfresh(busy)) << "wider";
}

TEST(TrafficChartCard, ShowsThePlaceholderUntilTheFirstSampleAndKeepsTheLegend) {
  setInterfaceLanguage("zh-Hans");
  ManualScheduler scheduler;
  TrafficChartCard card(scheduler, nullptr);
  card.resize(600, TrafficChartCard::kHeight);
  card.show();
  EXPECT_FALSE(card.isShowingChart());
  EXPECT_EQ(card.emptyState()->title(), "等待流量数据");
  EXPECT_EQ(card.emptyState()->height(), TrafficChartView::kHeight);
  EXPECT_EQ(card.legendLabels(), (QStringList{"上行（KB/s）", "下行（KB/s）"}));
  card.setSamples({sample("a", 100, 1, 2)}, false);
  EXPECT_TRUE(card.isShowingChart());
  EXPECT_EQ(card.legendLabels(), (QStringList{"上行（KB/s）", "下行（KB/s）"}));
  card.setSamples({}, false);
  EXPECT_FALSE(card.isShowingChart()) << "after a clear the placeholder is back";
}

}  // namespace
}  // namespace nimbra
