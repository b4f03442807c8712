#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/ui/WindowExposure.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraBackdrop.h"
#include "ui/kit/NimbraMotionTimer.h"

namespace nimbra {
namespace {

class MotionTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 200);
    inner = new QWidget(&window);
    inner->setGeometry(10, 10, 50, 50);
  }
  void TearDown() override { NimbraAppearance::instance().setReduceMotion(false); }

  QWidget window;
  QWidget* inner = nullptr;
};

TEST_F(MotionTimerTest, RunsOnlyWhileMovingOnScreenAndMotionIsAllowed) {
  NimbraMotionTimer timer(inner);
  QSignalSpy changes(&timer, &NimbraMotionTimer::runningChanged);
  timer.setMoving(true);
  EXPECT_FALSE(timer.isRunning()) << "not shown yet";
  window.show();
  EXPECT_TRUE(timer.isRunning());

  const struct {
    const char* why;
    std::function<void()> change, undo;
  } stoppers[] = {
      {"nothing moves", [&] { timer.setMoving(false); }, [&] { timer.setMoving(true); }},
      {"the widget is hidden", [&] { inner->hide(); }, [&] { inner->show(); }},
      {"its window is hidden", [&] { window.hide(); }, [&] { window.show(); }},
      {"its window is minimized", [&] { window.setWindowState(Qt::WindowMinimized); },
       [&] { window.setWindowState(Qt::WindowNoState); }},
      // Shown for Qt, but drawn nowhere: X11 unmaps it and says so only by an expose event.
      {"its window is unmapped by the desktop", [&] { testing::setWindowExposed(window, false); },
       [&] { testing::setWindowExposed(window, true); }},
      {"motion is reduced", [] { NimbraAppearance::instance().setReduceMotion(true); },
       [] { NimbraAppearance::instance().setReduceMotion(false); }},
  };
  for (const auto& stopper : stoppers) {
    stopper.change();
    EXPECT_FALSE(timer.isRunning()) << stopper.why;
    stopper.undo();
    EXPECT_TRUE(timer.isRunning()) << "again after: " << stopper.why;
  }
  ASSERT_EQ(changes.size(), 1 + 2 * static_cast<int>(std::size(stoppers)));
  EXPECT_TRUE(changes.first().at(0).toBool());
  EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST_F(MotionTimerTest, TimersOnScreenTogetherTickInTheSamePass) {
  auto* other = new QWidget(&window);
  NimbraMotionTimer first(inner);
  NimbraMotionTimer second(other);
  int firstFrames = 0;
  int secondFrames = 0;
  std::vector<int> differences;
  QObject::connect(&first, &NimbraMotionTimer::frame, [&] { ++firstFrames; });
  QObject::connect(&second, &NimbraMotionTimer::frame, [&] { ++secondFrames; });
  // Checked from a later event: if the two had timers of their own, some pass would see one
  // ahead of the other.
  QObject::connect(&first, &NimbraMotionTimer::frame, [&] {
    QMetaObject::invokeMethod(&window, [&] { differences.push_back(firstFrames - secondFrames); }, Qt::QueuedConnection);
  });
  window.show();
  first.setMoving(true);
  second.setMoving(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrames >= 4; }, 2000));
  QCoreApplication::processEvents();
  EXPECT_EQ(firstFrames, secondFrames);
  for (const int difference : differences) EXPECT_EQ(difference, 0);

  second.setMoving(false);
  const int stoppedAt = secondFrames;
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrames >= stoppedAt + 2; }, 2000)) << "the other keeps the clock";
  EXPECT_EQ(secondFrames, stoppedAt);
  first.setMoving(false);
  const int firstStoppedAt = firstFrames;
  QTest::qWait(100);
  EXPECT_EQ(firstFrames, firstStoppedAt);
}

// A window with a diagonal gradient holding a translucent card: what an opaque widget on the card
// must reproduce behind itself.
class GradientWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(20, 120, 60));
    gradient.setColorAt(1, QColor(230, 200, 120));
    painter.fillRect(rect(), gradient);
  }
};

class TranslucentCard : public QWidget {
 public:
  using QWidget::QWidget;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
  }
};

class OpaqueMark : public QWidget {
 public:
  explicit OpaqueMark(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  bool drawMark = false;
  NimbraBackdrop backdrop;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawPixmap(0, 0, backdrop.of(*this));
    if (drawMark) painter.fillRect(QRect(2, 2, 4, 4), Qt::red);
  }
};

TEST(NimbraBackdrop, AnOpaqueWidgetShowsExactlyWhatLiesBehindItAndRepaintsAlone) {
  GradientWindow window;
  window.resize(300, 200);
  auto* card = new TranslucentCard(&window);
  card->setGeometry(20, 20, 260, 160);
  auto* mark = new OpaqueMark(card);
  mark->setGeometry(40, 30, 90, 70);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  auto behind = [&] {
    mark->hide();
    const QImage image = window.grab(QRect(mark->mapTo(&window, QPoint(0, 0)), mark->size())).toImage();
    mark->show();
    return image;
  };
  auto shown = [&] { return window.grab(QRect(mark->mapTo(&window, QPoint(0, 0)), mark->size())).toImage(); };
  EXPECT_EQ(shown(), behind());
  mark->move(120, 60);  // elsewhere on the gradient: drawn again
  EXPECT_EQ(shown(), behind());

  // Its own frames leave the card alone.
  mark->drawMark = true;
  QCoreApplication::processEvents();
  card->paints = 0;
  mark->repaint();
  EXPECT_EQ(card->paints, 0);
  EXPECT_EQ(shown().pixelColor(3, 3), QColor(Qt::red));
}

}  // namespace
}  // namespace nimbra
