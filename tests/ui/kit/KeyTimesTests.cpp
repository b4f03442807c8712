// A widget is given each key with the time the desktop's server stamped on it, also while a screen
// reader listens and the toolkit's accessibility bridge hands the window copies of the keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <qpa/qwindowsysteminterface.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "ui/kit/NimbraKeyTimes.h"

namespace nimbra {
namespace {

struct Given {
  QEvent::Type type;
  int key;
  std::uint64_t time;

  bool operator==(const Given&) const = default;
};

void PrintTo(const Given& given, std::ostream* out) {
  *out << (given.type == QEvent::KeyPress ? "press " : "release ") << given.key << " at " << given.time;
}

class KeyTaker final : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<Given> given;

 protected:
  void keyPressEvent(QKeyEvent* event) override { given.push_back({event->type(), event->key(), event->timestamp()}); }
  void keyReleaseEvent(QKeyEvent* event) override { given.push_back({event->type(), event->key(), event->timestamp()}); }
};

// As the toolkit's bridge does while a screen reader listens: it takes every key the window gets
// and, once the screen reader has answered, hands the window a copy made without the key's time.
// The screen reader keeps the keys of its own commands (Insert here): those come back not at all.
class BridgeStandIn final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !event->spontaneous() ||
        !watched->isWindowType())
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Insert) {
      auto copy = std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                                              key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                              key->isAutoRepeat(), key->count());
      QCoreApplication::postEvent(watched, copy.release());
    }
    return true;
  }
};

class KeyTimesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installNimbraKeyTimes();
    window_ = std::make_unique<QWidget>();
    window_->resize(200, 100);
    taker_ = new KeyTaker(window_.get());
    taker_->setFocusPolicy(Qt::StrongFocus);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    taker_->setFocus(Qt::OtherFocusReason);
  }

  // As the desktop hands the window a key.
  void send(QEvent::Type type, Qt::Key key, std::uint64_t time, bool repeated = false) {
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        window_->windowHandle(), static_cast<ulong>(time), type, key, Qt::NoModifier, QString(), repeated);
  }
  void deliverCopies() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  std::unique_ptr<QWidget> window_;
  KeyTaker* taker_ = nullptr;
};

TEST_F(KeyTimesTest, KeysComeWithTheServersTimeWithAndWithoutAScreenReadersBridge) {
  // No bridge: the keys come as they are.
  send(QEvent::KeyPress, Qt::Key_Down, 1000);
  send(QEvent::KeyRelease, Qt::Key_Down, 1080);
  EXPECT_EQ(taker_->given, (std::vector<Given>{{QEvent::KeyPress, Qt::Key_Down, 1000},
                                               {QEvent::KeyRelease, Qt::Key_Down, 1080}}));

  // A screen reader starts: its bridge comes after the window's own filters and sees the keys
  // first. The first key given back shows it; the keys after it have their times.
  BridgeStandIn bridge;
  qApp->installEventFilter(&bridge);
  send(QEvent::KeyPress, Qt::Key_Up, 2000);
  send(QEvent::KeyRelease, Qt::Key_Up, 2070);
  deliverCopies();
  taker_->given.clear();

  // A held key whose repeats came late (a release and a press stamped alike), a key the screen
  // reader kept for itself, and a quick second press.
  send(QEvent::KeyPress, Qt::Key_Down, 5000);
  send(QEvent::KeyRelease, Qt::Key_Down, 5660);
  send(QEvent::KeyPress, Qt::Key_Down, 5660);
  send(QEvent::KeyRelease, Qt::Key_Down, 5700, true);
  send(QEvent::KeyPress, Qt::Key_Down, 5700, true);
  send(QEvent::KeyPress, Qt::Key_Insert, 5720);
  send(QEvent::KeyRelease, Qt::Key_Insert, 5730);
  send(QEvent::KeyRelease, Qt::Key_Down, 5740);
  send(QEvent::KeyPress, Qt::Key_Down, 5775);
  send(QEvent::KeyRelease, Qt::Key_Down, 5850);
  EXPECT_TRUE(taker_->given.empty()) << "the bridge holds the keys until the screen reader answers";
  deliverCopies();
  EXPECT_EQ(taker_->given, (std::vector<Given>{{QEvent::KeyPress, Qt::Key_Down, 5000},
                                               {QEvent::KeyRelease, Qt::Key_Down, 5660},
                                               {QEvent::KeyPress, Qt::Key_Down, 5660},
                                               {QEvent::KeyRelease, Qt::Key_Down, 5700},
                                               {QEvent::KeyPress, Qt::Key_Down, 5700},
                                               {QEvent::KeyRelease, Qt::Key_Down, 5740},
                                               {QEvent::KeyPress, Qt::Key_Down, 5775},
                                               {QEvent::KeyRelease, Qt::Key_Down, 5850}}));

  // The screen reader stops: the keys come as they are again.
  qApp->removeEventFilter(&bridge);
  taker_->given.clear();
  send(QEvent::KeyPress, Qt::Key_Down, 9000);
  EXPECT_EQ(taker_->given, (std::vector<Given>{{QEvent::KeyPress, Qt::Key_Down, 9000}}));
}

}  // namespace
}  // namespace nimbra
