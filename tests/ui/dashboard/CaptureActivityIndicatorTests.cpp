#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "app/Scheduler.h"
#include "localization/Localization.h"
#include "ui/dashboard/NimbraCaptureActivityIndicator.h"
#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

TEST(CaptureActivityFrame, FollowsTheClockAndTheFourInputs) {
  // At 0.6 s into a 2.4 s period the arc has turned a quarter and sin φ = 1 (the breath's peak).
  const double t = 2.4 * 1000 + 0.6;
  const struct {
    const char* why;
    bool ring, content, reduce;
    CaptureActivityFrame expected;
  } cases[] = {
      {"connected and recording: both move", true, true, false, {90, 1.025, 0.15, 1.0}},
      {"connected, writing paused: the arc turns, the logo rests", true, false, false, {90, 1, 0, 1.0}},
      {"connecting: the arc waits at its start, faint; the logo breathes", false, true, false, {0, 1.025, 0.15, 0.35}},
      {"stopped: a still picture", false, false, false, {0, 1, 0, 0.35}},
      {"reduced motion while recording: still, but the arc is full", true, true, true, {0, 1, 0, 1.0}},
  };
  for (const auto& c : cases) {
    const auto frame = captureActivityFrame(t, c.ring, c.content, c.reduce);
    EXPECT_NEAR(frame.rotationDegrees, c.expected.rotationDegrees, 1e-6) << c.why;
    EXPECT_NEAR(frame.scale, c.expected.scale, 1e-9) << c.why;
    EXPECT_NEAR(frame.glowOpacity, c.expected.glowOpacity, 1e-9) << c.why;
    EXPECT_DOUBLE_EQ(frame.arcOpacity, c.expected.arcOpacity) << c.why;
  }
  // The breath's low point, and the angle the wall clock gives whenever the ring turns on.
  const auto low = captureActivityFrame(1.8, false, true, false);
  EXPECT_NEAR(low.scale, 0.975, 1e-9);
  EXPECT_NEAR(low.glowOpacity, 0.08, 1e-9);
  EXPECT_NEAR(captureActivityFrame(1.2, true, false, false).rotationDegrees, 180, 1e-9);
}

class CaptureActivityIndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override { window.resize(300, 300); }
  void TearDown() override { NimbraAppearance::instance().setReduceMotion(false); }

  ManualScheduler scheduler;
  QWidget window;
  NimbraCaptureActivityIndicator* indicator = new NimbraCaptureActivityIndicator(scheduler, &window);
};

TEST_F(CaptureActivityIndicatorTest, RunsItsFrameTimerOnlyWhileSomethingMovesOnScreen) {
  window.show();
  EXPECT_FALSE(indicator->isFrameTimerRunning()) << "stopped: no frames at all";
  indicator->setRingActive(true);
  EXPECT_TRUE(indicator->isFrameTimerRunning());
  indicator->setRingActive(false);
  indicator->setContentActive(true);
  EXPECT_TRUE(indicator->isFrameTimerRunning()) << "breathing alone needs frames too";
  NimbraAppearance::instance().setReduceMotion(true);
  EXPECT_FALSE(indicator->isFrameTimerRunning()) << "reduced motion";
  NimbraAppearance::instance().setReduceMotion(false);
  EXPECT_TRUE(indicator->isFrameTimerRunning());
  window.hide();
  EXPECT_FALSE(indicator->isFrameTimerRunning()) << "not on screen";
  window.show();
  EXPECT_TRUE(indicator->isFrameTimerRunning());
  indicator->setContentActive(false);
  EXPECT_FALSE(indicator->isFrameTimerRunning());
}

TEST_F(CaptureActivityIndicatorTest, DrawsTheClocksFrameAndNamesTheState) {
  setInterfaceLanguage("zh-Hans");
  window.show();
  auto* accessible = QAccessible::queryAccessibleInterface(indicator);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "抓包已停止");
  indicator->setRingActive(true);
  EXPECT_EQ(accessible->text(QAccessible::Name), "抓包运行中");
  const double seconds = scheduler.nowSeconds() - NimbraCaptureActivityIndicator::kReferenceDate;
  EXPECT_NEAR(indicator->currentFrame().rotationDegrees, captureActivityFrame(seconds, true, false, false).rotationDegrees, 1e-3);
  scheduler.advance(600ms);
  EXPECT_NEAR(indicator->currentFrame().rotationDegrees,
              captureActivityFrame(seconds + 0.6, true, false, false).rotationDegrees, 1e-3)
      << "the arc follows the clock";
  NimbraAppearance::instance().setReduceMotion(true);
  EXPECT_EQ(accessible->text(QAccessible::Name), "抓包运行中") << "reduced motion still reads as running";
  EXPECT_DOUBLE_EQ(indicator->currentFrame().rotationDegrees, 0);
  EXPECT_TRUE(indicator->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks pass through to the card";
  EXPECT_FALSE(indicator->grab().isNull());
}

}  // namespace
}  // namespace nimbra
