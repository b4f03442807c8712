// Return and Enter press the focused button as Space does; an overlay's default keeps Return.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraButtonKeys.h"
#include "ui/kit/NimbraOverlay.h"

namespace nimbra {
namespace {

class ButtonKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installNimbraButtonKeys();
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 300);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  // Presses on the focused widget, as the keyboard delivers them.
  static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
  }

  std::unique_ptr<QWidget> window_;
};

TEST_F(ButtonKeysTest, ReturnAndEnterPressTheFocusedButtonOnce) {
  auto* button = new NimbraButton(NimbraButton::Kind::primary, QStringLiteral("Go"), window_.get());
  button->show();
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  button->setFocus(Qt::TabFocusReason);

  press(Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  press(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks, 2);
  press(Qt::Key_Return, Qt::NoModifier, true);
  EXPECT_EQ(clicks, 2) << "a key held down presses once";
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(clicks, 2) << "a chord is a command, not a press";
  button->setEnabled(false);
  EXPECT_FALSE(nimbraPressesOnReturn(button));
}

// The desktop repeats a held key as a release and a press stamped alike; the toolkit marks the pair
// a repeat only when it finds the press already waiting.
TEST_F(ButtonKeysTest, AHeldReturnPressesOnceAlsoWhenItsRepeatsComeAsAReleaseAndAPress) {
  auto* button = new NimbraButton(NimbraButton::Kind::primary, QStringLiteral("Go"), window_.get());
  button->show();
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  button->setFocus(Qt::TabFocusReason);
  const auto send = [](QEvent::Type type, quint64 time) {
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier);
    event.setTimestamp(time);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
  };

  send(QEvent::KeyPress, 5000);
  for (quint64 at = 5660; at < 6000; at += 40) {
    send(QEvent::KeyRelease, at);
    send(QEvent::KeyPress, at);
  }
  send(QEvent::KeyRelease, 6020);
  EXPECT_EQ(clicks, 1) << "a key held down presses once";
  send(QEvent::KeyPress, 6055);
  EXPECT_EQ(clicks, 2) << "a quick second press is the user's";
}

// Space presses a button when let go, so a repeat that comes as a release and a press would press
// it at each repeat: a switch held on Space would flip back and forth.
TEST_F(ButtonKeysTest, AHeldSpacePressesOnceAlsoWhenItsRepeatsComeAsAReleaseAndAPress) {
  auto* box = new QCheckBox(QStringLiteral("Enabled"), window_.get());
  box->show();
  int clicks = 0;
  QObject::connect(box, &QAbstractButton::clicked, [&] { ++clicks; });
  box->setFocus(Qt::TabFocusReason);
  const auto send = [](QEvent::Type type, quint64 time) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    event.setTimestamp(time);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
  };
  const auto waitForClick = [&](int expected) {
    return QTest::qWaitFor([&] { return clicks >= expected; }) && clicks == expected;
  };

  send(QEvent::KeyPress, 5000);
  for (quint64 at = 5660; at < 6000; at += 40) {
    send(QEvent::KeyRelease, at);
    send(QEvent::KeyPress, at + 1);
  }
  send(QEvent::KeyRelease, 6020);
  EXPECT_TRUE(waitForClick(1)) << clicks << " presses for one hold";
  EXPECT_TRUE(box->isChecked());

  // A quick second press is the user's, and so is a key pressed right after Space is let go.
  send(QEvent::KeyPress, 6055);
  send(QEvent::KeyRelease, 6110);
  EXPECT_TRUE(waitForClick(2)) << clicks;
  send(QEvent::KeyPress, 6200);
  send(QEvent::KeyRelease, 6260);
  press(Qt::Key_Tab);
  EXPECT_EQ(clicks, 3) << "the press lands before the keyboard moves on";
  EXPECT_TRUE(box->isChecked());
}

TEST_F(ButtonKeysTest, AButtonWithAMenuKeepsTheToolkitsKeys) {
  auto* button = new QPushButton(QStringLiteral("More"), window_.get());
  QMenu menu;
  button->setMenu(&menu);
  button->show();
  EXPECT_FALSE(nimbraPressesOnReturn(button));
}

// In an overlay with a default action, Return is the overlay's (the host routes it to its
// default); without one, it presses the focused button as anywhere else.
TEST_F(ButtonKeysTest, AnOverlaysDefaultKeepsReturn) {
  struct Overlay : NimbraOverlay {
    using NimbraOverlay::NimbraOverlay;
    bool hasDefaultAction() const override { return withDefault; }
    bool withDefault = true;
  };
  auto* overlay = new Overlay(window_.get());
  auto* button = new NimbraButton(NimbraButton::Kind::secondary, QStringLiteral("Cancel"), overlay);
  overlay->show();
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  button->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), button);
  press(Qt::Key_Return);
  EXPECT_EQ(clicks, 0);
  overlay->withDefault = false;
  press(Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace nimbra
