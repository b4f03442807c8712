#include <gtest/gtest.h>

#include <cmath>

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include "app/Scheduler.h"
#include "localization/Localization.h"
#include "ui/dashboard/NimbraCaptureActivityIndicator.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/kit/NimbraPalette.h"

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

TEST_F(CaptureActivityIndicatorTest, FramesAreCopiesOfAFixedSetOfPicturesReleasedWhenStill) {
  indicator->move(79, 79);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  indicator->setRingActive(true);
  indicator->setContentActive(true);
  ASSERT_TRUE(indicator->isFrameTimerRunning());
  // Two full turns, frame by frame: the second turn draws nothing new.
  auto turn = [&] {
    for (int frame = 1; frame <= 72; ++frame) {
      // 33, 33 and 34 ms: a turn is 2.4 s exactly.
      scheduler.advance(std::chrono::milliseconds(frame * 100 / 3 - (frame - 1) * 100 / 3));
      indicator->repaint();
    }
    return indicator->keptPictureCount();
  };
  const std::size_t afterOneTurn = turn();
  EXPECT_LE(afterOneTurn, 72u + 37u) << "72 turns of the arc, 37 breaths of the logo (sin φ repeats)";
  EXPECT_GE(afterOneTurn, 72u);
  EXPECT_EQ(turn(), afterOneTurn);

  // The copies show what drawing the frame's layers directly over the window shows.
  const CaptureActivityFrame frame = indicator->currentFrame();
  ASSERT_GT(frame.glowOpacity, 0);
  const QImage shown = indicator->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  indicator->hide();
  QImage direct = window.grab(indicator->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
  indicator->show();
  {
    const QPointF centre(71, 71);
    const QRectF ring(2, 2, 138, 138);
    QPainter painter(&direct);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(NimbraPalette::current().border(), 2));
    painter.drawEllipse(ring);
    QPainterPath arc;
    arc.arcMoveTo(ring, 0);
    arc.arcTo(ring, 0, -0.22 * 360);
    QPen arcPen(nimbraGreen(), 4);
    arcPen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.translate(centre);
    painter.rotate(frame.rotationDegrees);
    painter.translate(-centre);
    painter.setPen(arcPen);
    painter.drawPath(arc);
    painter.restore();
    painter.translate(centre);
    painter.scale(frame.scale, frame.scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(nimbraGreen(), frame.glowOpacity));
    painter.drawEllipse(QRectF(-55, -55, 110, 110));
    NimbraLogoView::paint(painter, QRectF(-47, -47, 94, 94));
  }
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor a = shown.pixelColor(x, y);
      const QColor b = direct.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) > 3 || std::abs(a.green() - b.green()) > 3 || std::abs(a.blue() - b.blue()) > 3)
        ++differing;
    }
  EXPECT_EQ(differing, 0) << "at rotation " << frame.rotationDegrees << ", scale " << frame.scale;

  indicator->setRingActive(false);
  indicator->setContentActive(false);
  EXPECT_EQ(indicator->keptPictureCount(), 0u) << "a still indicator keeps no frames";
}

TEST_F(CaptureActivityIndicatorTest, DrawsTheClocksFrameAndNamesTheState) {
  setInterfaceLanguage("zh-Hans");
  window.show();
  auto* accessible = QAccessible::queryAccessibleInterface(indicator);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "抓包已停止");
  indicator->setRingActive(true);
  EXPECT_EQ(accessible->text(QAccessible::Name), "抓包运行中");
  // Frames show the clock at its latest thirtieth-of-a-second tick: 5 degrees of arc per tick.
  const double seconds = scheduler.nowSeconds() - NimbraCaptureActivityIndicator::kReferenceDate;
  const double tick = std::floor(seconds * 30 + 1e-3);
  EXPECT_NEAR(indicator->currentFrame().rotationDegrees, std::fmod(tick, 72) * 5, 1e-6);
  EXPECT_NEAR(indicator->currentFrame().rotationDegrees, captureActivityFrame(seconds, true, false, false).rotationDegrees,
              5.0 + 1e-6);
  scheduler.advance(600ms);
  EXPECT_NEAR(indicator->currentFrame().rotationDegrees, std::fmod(tick + 18, 72) * 5, 1e-6)
      << "the arc follows the clock";
  NimbraAppearance::instance().setReduceMotion(true);
  EXPECT_EQ(accessible->text(QAccessible::Name), "抓包运行中") << "reduced motion still reads as running";
  EXPECT_DOUBLE_EQ(indicator->currentFrame().rotationDegrees, 0);
  EXPECT_TRUE(indicator->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks pass through to the card";
  EXPECT_FALSE(indicator->grab().isNull());
}

}  // namespace
}  // namespace nimbra
