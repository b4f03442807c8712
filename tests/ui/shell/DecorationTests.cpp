#include <gtest/gtest.h>

#include <QTest>

#include "app/Scheduler.h"
#include "ui/kit/NimbraAppearance.h"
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

}  // namespace
}  // namespace nimbra
