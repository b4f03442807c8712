#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "app/Scheduler.h"
#include "tests/support/ui/WindowExposure.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraMotionTimer.h"
#include "ui/shell/NimbraSidebarBotanicalDecoration.h"
#include "ui/shell/NimbraSidebarPetals.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

const QSizeF kField(240, 400);

TEST(SidebarPetals, EnterAtTheirDelaysFadeInAndOutAndPeakMidFall) {
  const auto& petals = nimbraSidebarPetals();
  ASSERT_EQ(petals.size(), 12u);
  const NimbraSidebarPetal& first = petals[0];
  const NimbraSidebarPetal& last = petals[11];
  // Petal 0 enters at once, one petal height above the top edge.
  EXPECT_DOUBLE_EQ(nimbraPetalFrame(first, 0, kField, false).center.y(), -first.height);
  EXPECT_EQ(nimbraPetalFrame(first, 0, kField, false).alpha, 0.0);
  // Before its delay a petal is invisible; the last comes 4.62 s after the start.
  EXPECT_EQ(nimbraPetalFrame(last, 4.61, kField, false).alpha, 0.0);
  EXPECT_GT(nimbraPetalFrame(last, 4.62 + 0.05 * last.duration, kField, false).alpha, 0.0);
  // Linear fade in over the first tenth, full at the middle, out over the last 14 %.
  const auto at = [&](double p) { return nimbraPetalFrame(first, first.delay + p * first.duration, kField, false); };
  EXPECT_NEAR(at(0.05).alpha, 0.5 * first.opacity, 1e-9);
  EXPECT_NEAR(at(0.5).alpha, first.opacity, 1e-9);
  EXPECT_NEAR(at(1.0 - 0.07).alpha, 0.5 * first.opacity, 1e-9);
  // The centre ends one petal height below the bottom edge; cycles repeat.
  EXPECT_NEAR(at(0.999999).center.y(), kField.height() + first.height, 1e-3);
  EXPECT_NEAR(at(0.25).center.y(), at(1.25).center.y(), 1e-9);
  EXPECT_NEAR(at(0.25).angle, at(1.25).angle, 1e-9);
}

TEST(SidebarPetals, PositionsFollowTheirFormulas) {
  const NimbraSidebarPetal& petal = nimbraSidebarPetals()[4];
  const double p = 0.3;
  const auto frame = nimbraPetalFrame(petal, petal.delay + p * petal.duration, kField, false);
  const double pi = 3.14159265358979323846;
  EXPECT_NEAR(frame.center.x(),
              kField.width() * petal.xRatio + petal.sway * std::sin(2 * pi * p + petal.phase) +
                  0.22 * petal.sway * std::sin(4 * pi * p + 0.73 * petal.phase),
              1e-9);
  EXPECT_NEAR(frame.angle, 360 * petal.rotationTurns * p + 22 * std::sin(2 * pi * p + petal.phase) + 19 * petal.id, 1e-9);
}

TEST(SidebarPetals, ReducedMotionRestsThemAtScatteredPlaces) {
  for (const auto& petal : nimbraSidebarPetals()) {
    const auto still = nimbraPetalFrame(petal, 0, kField, true);
    const auto later = nimbraPetalFrame(petal, 100, kField, true);
    EXPECT_EQ(still.center, later.center);
    EXPECT_NEAR(still.alpha, 0.72 * petal.opacity, 1e-9);
    EXPECT_NEAR(still.progress, std::fmod(petal.id * 0.137 + 0.18, 0.82), 1e-9);
  }
}

class DecorationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NimbraAppearance::instance().setReduceMotion(false);
    window.resize(240, 500);
    decoration = new NimbraSidebarBotanicalDecoration(clock, &window);
    decoration->setGeometry(0, 100, 240, 400);
  }
  void TearDown() override { NimbraAppearance::instance().setReduceMotion(false); }
  ManualScheduler clock;
  QWidget window;
  NimbraSidebarBotanicalDecoration* decoration = nullptr;
};

TEST_F(DecorationTest, TheFrameTimerRunsOnlyWhileShownCapturingAndMotionIsAllowed) {
  window.show();
  EXPECT_FALSE(decoration->isFrameTimerRunning());  // capture off: no periodic work at all
  decoration->setCapturing(true);
  EXPECT_TRUE(decoration->isFrameTimerRunning());
  window.hide();
  EXPECT_FALSE(decoration->isFrameTimerRunning());
  window.show();
  EXPECT_TRUE(decoration->isFrameTimerRunning());
  testing::setWindowExposed(window, false);
  EXPECT_FALSE(decoration->isFrameTimerRunning()) << "a window the desktop unmapped draws nothing";
  testing::setWindowExposed(window, true);
  EXPECT_TRUE(decoration->isFrameTimerRunning());
  NimbraAppearance::instance().setReduceMotion(true);
  EXPECT_FALSE(decoration->isFrameTimerRunning());
  NimbraAppearance::instance().setReduceMotion(false);
  EXPECT_TRUE(decoration->isFrameTimerRunning());
  decoration->setCapturing(false);
  EXPECT_FALSE(decoration->isFrameTimerRunning());
}

TEST_F(DecorationTest, EachStartOfCaptureRestartsTheFallAndAStopFreezesIt) {
  window.show();
  decoration->setCapturing(true);
  const auto firstStart = decoration->captureStartedAt();
  clock.advance(3s);
  EXPECT_NEAR(decoration->shownElapsed(), 3.0, 1e-9);
  decoration->setCapturing(false);
  clock.advance(10s);
  EXPECT_NEAR(decoration->shownElapsed(), 3.0, 1e-9);  // frozen where it was
  decoration->setCapturing(true);
  EXPECT_EQ(decoration->captureStartedAt(), firstStart + 13s);
  EXPECT_NEAR(decoration->shownElapsed(), 0.0, 1e-9);
}

TEST_F(DecorationTest, TheSwitchTakesHalfASecondOrNoTimeWithReducedMotion) {
  window.show();
  decoration->setCapturing(true);
  EXPECT_LT(decoration->petalPresence(), 1.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return decoration->petalPresence() == 1.0; }, 5000));
  NimbraAppearance::instance().setReduceMotion(true);
  decoration->setCapturing(false);
  EXPECT_DOUBLE_EQ(decoration->petalPresence(), 0.0);
  // Clicks pass through it.
  EXPECT_TRUE(decoration->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The sidebar column behind the decoration: a gradient of its own, its paints counted.
class CountingColumn : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(250, 248, 240));
    gradient.setColorAt(1, QColor(214, 232, 208));
    painter.fillRect(rect(), gradient);
  }
};

// What a widget was asked to repaint.
class RepaintedArea : public QObject {
 public:
  explicit RepaintedArea(QWidget* widget) { widget->installEventFilter(this); }
  QRegion region;
  double pixels() const {
    double total = 0;
    for (const QRect& rect : region) total += static_cast<double>(rect.width()) * rect.height();
    return total;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// A decoration as tall as the sidebar's, capturing, its petals fully faded in, and its frames
// driven one by one: the manual clock moves, then the frame tick comes.
class DecorationFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NimbraAppearance::instance().setReduceMotion(false);
    column.resize(240, 640);
    decoration = new NimbraSidebarBotanicalDecoration(clock, &column);
    decoration->setGeometry(0, 80, 240, 560);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    decoration->setCapturing(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoration->petalPresence() == 1.0; }, 5000));
    ticks = decoration->findChild<NimbraMotionTimer*>();
    ASSERT_NE(ticks, nullptr);
  }

  void frame(std::chrono::milliseconds step = 33ms) {
    clock.advance(step);
    emit ticks->frame();
    QCoreApplication::processEvents();
  }

  // The decoration as the window shows it now, made of every frame's repainted places.
  QImage onScreen() {
    const QPoint at = decoration->mapTo(&column, QPoint(0, 0));
    return column.screen()
        ->grabWindow(column.winId(), at.x(), at.y(), decoration->width(), decoration->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  // The decoration drawn whole at the same moment.
  QImage drawnWhole() { return decoration->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  ManualScheduler clock;
  CountingColumn column;
  NimbraSidebarBotanicalDecoration* decoration = nullptr;
  NimbraMotionTimer* ticks = nullptr;
};

TEST_F(DecorationFramesTest, AFrameRepaintsThePetalsOldAndNewPlacesAloneAndNeverTheSidebar) {
  frame(6s);  // every petal has come in
  RepaintedArea repainted(decoration);
  column.paints = 0;
  frame();
  ASSERT_FALSE(repainted.region.isEmpty());
  EXPECT_EQ(column.paints, 0) << "the sidebar and the window behind are not painted again for a frame";
  const double whole = static_cast<double>(decoration->width()) * decoration->height();
  EXPECT_LT(repainted.pixels(), 0.25 * whole) << "twelve small petals, not the whole column";
}

TEST_F(DecorationFramesTest, FramesRepaintedPlaceByPlaceShowWhatTheWholeDecorationShows) {
  // Over ten seconds every petal falls through and several start again at the top. Most frames
  // come on time; now and then one comes late (a busy machine, a window shown again), and the
  // petals jump.
  QImage earlier;
  for (int i = 1; i <= 150; ++i) {
    frame(i % 5 == 0 ? 300ms : 33ms);
    if (i % 30 != 0) continue;
    const QImage shown = onScreen();
    ASSERT_EQ(shown, drawnWhole()) << "after " << i << " frames";
    EXPECT_NE(shown, earlier) << "the petals move";
    earlier = shown;
  }
  // A change of colours redraws the whole picture, and the frames go on from it.
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::dark);
  QCoreApplication::processEvents();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(onScreen(), drawnWhole()) << "dark";
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system);
  QCoreApplication::processEvents();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(onScreen(), drawnWhole()) << "light again";
}

}  // namespace
}  // namespace nimbra
