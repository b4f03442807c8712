#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/Scheduler.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

class ToastPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page.resize(1000, 700);
    page.show();
  }
  QWidget page;
  ManualScheduler scheduler;
  NimbraToastPresenter presenter{&page, scheduler};
};

TEST_F(ToastPresenterTest, ANewerToastOutlivesTheOlderOnesTimer) {
  const QUuid first = presenter.show(NimbraToastStyle::success, QStringLiteral("Saved"), QStringLiteral("One"));
  scheduler.advance(1000ms);
  const QUuid second = presenter.show(NimbraToastStyle::warning, QStringLiteral("Paused"), QStringLiteral("Two"));
  ASSERT_TRUE(presenter.current());
  EXPECT_EQ(presenter.current()->id, second);
  EXPECT_NE(first, second);
  scheduler.advance(2200ms);  // 3.2 s after the first
  ASSERT_TRUE(presenter.current());
  EXPECT_EQ(presenter.current()->id, second);
  scheduler.advance(999ms);
  EXPECT_TRUE(presenter.current());
  scheduler.advance(1ms);  // 3.2 s after the second
  EXPECT_FALSE(presenter.current());
}

TEST_F(ToastPresenterTest, CloseButtonDismissesAtOnceAndTheLaterTimerFindsNothing) {
  presenter.show(NimbraToastStyle::information, QStringLiteral("Copied"), QStringLiteral("The address is on the clipboard"));
  ASSERT_NE(presenter.card(), nullptr);
  QTest::mouseClick(presenter.card()->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(presenter.current());
  scheduler.advance(4000ms);
  EXPECT_FALSE(presenter.current());
}

// A toast that goes, closed from the keyboard or replaced by the next one, gives the keyboard on its
// close button to the page first, and tells a screen reader nothing of itself or of its shadow on
// its way out: each event would be read once they are deleted, of an object no longer there.
TEST_F(ToastPresenterTest, AToastThatGoesTellsNothingOfItselfAndLeavesTheKeyboardOnThePage) {
  NimbraAppearance::instance().setReduceMotion(true);
  auto* stays = new QPushButton(QStringLiteral("Stays"), &page);
  stays->show();
  QApplication::setActiveWindow(&page);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  };
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "closed");
    presenter.show(NimbraToastStyle::information, QStringLiteral("Copied"), QStringLiteral("On the clipboard"));
    settle();
    QPointer<NimbraToastCard> card = presenter.card();
    ASSERT_NE(card, nullptr);
    card->closeButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), card->closeButton());
    test::AccessibilityEventRecorder recorder;
    if (replaced) {
      presenter.show(NimbraToastStyle::success, QStringLiteral("Saved"), QStringLiteral("Written"));
    } else {
      QTest::keyClick(card->closeButton(), Qt::Key_Return);
    }
    // Gone once its fade is over.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return card.isNull();
    }));
    settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "the keyboard is nowhere";
    EXPECT_TRUE(QApplication::focusWidget()->isVisible());
    EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "");
  }
  NimbraAppearance::instance().setReduceMotion(false);
}

TEST_F(ToastPresenterTest, AStaleIdLeavesTheCurrentToastInPlace) {
  const QUuid old = presenter.show(NimbraToastStyle::success, QStringLiteral("A"), QStringLiteral("a"), false);
  const QUuid current = presenter.show(NimbraToastStyle::error, QStringLiteral("B"), QStringLiteral("b"), false);
  presenter.dismiss(old);
  ASSERT_TRUE(presenter.current());
  EXPECT_EQ(presenter.current()->id, current);
  // Without a scheduled dismissal the toast stays until dismissed.
  scheduler.advance(10s);
  EXPECT_TRUE(presenter.current());
  presenter.dismiss(current);
  EXPECT_FALSE(presenter.current());
}

TEST_F(ToastPresenterTest, CardSitsCentredUnderTheTopEdgeAndKeepsItsWidth) {
  presenter.show(NimbraToastStyle::warning, QStringLiteral("Paused writing"),
                 QString(QStringLiteral("Traffic still flows. ")).repeated(20));
  NimbraToastCard* card = presenter.card();
  ASSERT_NE(card, nullptr);
  QTest::qWait(kNimbraToastSpringDuration.count() + 100);  // the spring settles
  EXPECT_TRUE(QTest::qWaitFor([&] { return card->graphicsEffect() == nullptr && card->y() == 12; }, 5000));
  EXPECT_EQ(card->width(), NimbraToastCard::kWidth);
  EXPECT_GE(card->height(), NimbraToastCard::kMinimumHeight);
  EXPECT_EQ(card->y(), 12);
  EXPECT_EQ(card->x(), (1000 - NimbraToastCard::kWidth) / 2);
  page.resize(1400, 700);
  EXPECT_EQ(card->x(), (1400 - NimbraToastCard::kWidth) / 2);
  // One element for a screen reader, with the title and the message.
  QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(card);
  ASSERT_NE(interface, nullptr);
  EXPECT_TRUE(interface->text(QAccessible::Name).startsWith(QStringLiteral("Paused writing")));
  EXPECT_EQ(card->closeButton()->toolTip(), card->closeButton()->accessibleName());
}

TEST(NimbraToastStyle, EachStyleHasItsTintAndSymbol) {
  EXPECT_EQ(nimbraToastTint(NimbraToastStyle::success), nimbraGreen());
  EXPECT_EQ(nimbraToastTint(NimbraToastStyle::information), nimbraDeepGreen());
  EXPECT_EQ(nimbraToastTint(NimbraToastStyle::warning), nimbraAmber());
  EXPECT_EQ(nimbraToastTint(NimbraToastStyle::error), nimbraCoral());
  EXPECT_EQ(nimbraToastSymbol(NimbraToastStyle::success), "checkmark");
  EXPECT_EQ(nimbraToastSymbol(NimbraToastStyle::information), "info");
  EXPECT_EQ(nimbraToastSymbol(NimbraToastStyle::warning), "exclamationmark");
  EXPECT_EQ(nimbraToastSymbol(NimbraToastStyle::error), "xmark");
}

}  // namespace
}  // namespace nimbra
