#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/shell/NimbraConfirmationOverlay.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraSidebar.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Layer = NimbraOverlayHost::Layer;

class OverlayRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture.make(); }
  NimbraOverlayHost& host() { return fixture.root->overlayHost(); }
  ManualScheduler& clock() { return *fixture.environment.scheduler; }
  NimbraConfirmationOverlay* confirmation(Layer layer) {
    return dynamic_cast<NimbraConfirmationOverlay*>(host().overlay(layer));
  }
  void press(int key) { test::pressKey(*fixture.root, key); }
  // A key event as the desktop sends it, stamped with the server's time in milliseconds.
  void send(QEvent::Type type, int key, quint64 time) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != fixture.root->window()) target = fixture.root.get();
    QKeyEvent event(type, key, Qt::NoModifier);
    event.setTimestamp(time);
    QApplication::sendEvent(target, &event);
  }

  test::RootViewFixture fixture;
};

TEST_F(OverlayRoutingTest, OneExportRequestAtATimeAndItsActionRunsOnceAfterTheDelay) {
  int first = 0, second = 0;
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Export")), [&] { ++first; });
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Clear")), [&] { ++second; });
  NimbraConfirmationOverlay* overlay = confirmation(Layer::captureExport);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->content().title(), QStringLiteral("Export"));
  // A double click on confirm: the overlay stops taking input at the first one.
  QTest::mouseClick(overlay->confirmButton(), Qt::LeftButton);
  QTest::mouseClick(overlay->confirmButton(), Qt::LeftButton);
  press(Qt::Key_Return);
  EXPECT_EQ(host().overlay(Layer::captureExport), nullptr);
  EXPECT_FALSE(overlay->isInteractive());
  clock().advance(179ms);
  EXPECT_EQ(first, 0);
  clock().advance(1ms);
  EXPECT_EQ(first, 1);
  clock().advance(5s);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST_F(OverlayRoutingTest, CancellingNeverRunsTheActionAndFreesTheKind) {
  int runs = 0;
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Clear")), [&] { ++runs; });
  QTest::mouseClick(confirmation(Layer::captureExport)->cancelButton(), Qt::LeftButton);
  clock().advance(1s);
  EXPECT_EQ(runs, 0);
  // The close button and Esc cancel too.
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Clear")), [&] { ++runs; });
  QTest::mouseClick(confirmation(Layer::captureExport)->closeButton(), Qt::LeftButton, {}, QPoint(17, 17));
  EXPECT_EQ(host().overlay(Layer::captureExport), nullptr);
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Clear")), [&] { ++runs; });
  press(Qt::Key_Escape);
  EXPECT_EQ(host().overlay(Layer::captureExport), nullptr);
  clock().advance(1s);
  EXPECT_EQ(runs, 0);
}

// A held Escape answers the overlay it was pressed on, not the one that comes up while it is down,
// also when the toolkit hands its repeats over as a release and a new press stamped alike.
TEST_F(OverlayRoutingTest, AHeldKeyAnswersOneOverlayAlsoWhenItsRepeatsComeAsAReleaseAndAPress) {
  int runs = 0;
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Clear")), [&] { ++runs; });
  send(QEvent::KeyPress, Qt::Key_Escape, 5000);
  ASSERT_EQ(host().overlay(Layer::captureExport), nullptr);
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Clear")), [&] { ++runs; });
  for (quint64 at = 5660; at < 6000; at += 40) {
    send(QEvent::KeyRelease, Qt::Key_Escape, at);
    send(QEvent::KeyPress, Qt::Key_Escape, at + 1);
  }
  EXPECT_NE(host().overlay(Layer::captureExport), nullptr) << "a repeat of the held key answered the next overlay";
  send(QEvent::KeyRelease, Qt::Key_Escape, 6020);
  // The user's own next press, however quick, answers it.
  send(QEvent::KeyPress, Qt::Key_Escape, 6060);
  EXPECT_EQ(host().overlay(Layer::captureExport), nullptr);
  clock().advance(1s);
  EXPECT_EQ(runs, 0);
}

TEST_F(OverlayRoutingTest, DelaysOfEachKind) {
  struct Row {
    const char* kind;
    std::function<void(std::function<void()>)> request;
    Layer layer;
    std::chrono::milliseconds delay;
  };
  const std::vector<Row> rows = {
      {"settings",
       [&](std::function<void()> work) {
         host().requestSettingsConfirmation({test::confirmation(QStringLiteral("Apply")), [work] {
                                               work();
                                               return std::optional<NimbraConfirmationRequest>();
                                             }});
       },
       Layer::settings, 180ms},
      {"certificate",
       [&](std::function<void()> work) {
         host().requestCertificateConfirmation({test::confirmation(QStringLiteral("Trust")), [work] {
                                                  work();
                                                  return std::optional<NimbraConfirmationRequest>();
                                                }});
       },
       Layer::certificate, 170ms},
      {"rules import", [&](std::function<void()> work) { host().requestImportGuide(work); }, Layer::rulesImport, 120ms},
  };
  for (const auto& row : rows) {
    int runs = 0;
    row.request([&] { ++runs; });
    ASSERT_NE(host().overlay(row.layer), nullptr) << row.kind;
    press(Qt::Key_Return);
    EXPECT_EQ(host().overlay(row.layer), nullptr) << row.kind;
    clock().advance(row.delay - 1ms);
    EXPECT_EQ(runs, 0) << row.kind;
    clock().advance(1ms);
    EXPECT_EQ(runs, 1) << row.kind;
    press(Qt::Key_Return);  // nothing is up any more
    clock().advance(1s);
    EXPECT_EQ(runs, 1) << row.kind;
  }
}

TEST_F(OverlayRoutingTest, ARequestOfAKindAlreadyShownIsIgnoredButTheImportGuideTakesTheNewAction) {
  int settingsRuns = 0;
  host().requestSettingsConfirmation({test::confirmation(QStringLiteral("Apply")), [&] {
                                        ++settingsRuns;
                                        return std::optional<NimbraConfirmationRequest>();
                                      }});
  host().requestSettingsConfirmation({test::confirmation(QStringLiteral("Restore")), [&] {
                                        settingsRuns += 100;
                                        return std::optional<NimbraConfirmationRequest>();
                                      }});
  EXPECT_EQ(confirmation(Layer::settings)->content().title(), QStringLiteral("Apply"));
  host().confirmSettingsConfirmation();
  clock().advance(200ms);
  EXPECT_EQ(settingsRuns, 1);

  int firstImport = 0, secondImport = 0;
  host().requestImportGuide([&] { ++firstImport; });
  host().requestImportGuide([&] { ++secondImport; });
  host().continueRulesImportGuide();
  host().continueRulesImportGuide();  // finds no stored action
  clock().advance(200ms);
  EXPECT_EQ(firstImport, 0);
  EXPECT_EQ(secondImport, 1);
}

TEST_F(OverlayRoutingTest, RemovingTheLocalCertificateLeadsOnToTheSystemRemoval) {
  int removals = 0, systemRemovals = 0;
  NimbraConfirmationRequest finish{test::confirmation(QStringLiteral("Finish removal")), [&] {
                                     ++systemRemovals;
                                     return std::optional<NimbraConfirmationRequest>();
                                   }};
  host().requestCertificateConfirmation({test::confirmation(QStringLiteral("Remove")), [&] {
                                           ++removals;
                                           return std::optional<NimbraConfirmationRequest>(finish);
                                         }});
  press(Qt::Key_Return);
  clock().advance(170ms);
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(host().overlay(Layer::certificate), nullptr);
  clock().advance(79ms);
  EXPECT_EQ(host().overlay(Layer::certificate), nullptr);
  clock().advance(1ms);  // 0.25 s after the click
  ASSERT_NE(confirmation(Layer::certificate), nullptr);
  EXPECT_EQ(confirmation(Layer::certificate)->content().title(), QStringLiteral("Finish removal"));
  press(Qt::Key_Return);
  clock().advance(170ms);
  EXPECT_EQ(systemRemovals, 1);
}

TEST_F(OverlayRoutingTest, AFollowUpIsDroppedWhileAnotherCertificateConfirmationIsUp) {
  host().requestCertificateConfirmation({test::confirmation(QStringLiteral("Remove")), [] {
                                           return std::optional<NimbraConfirmationRequest>(NimbraConfirmationRequest{
                                               test::confirmation(QStringLiteral("Finish removal")), {}});
                                         }});
  press(Qt::Key_Return);
  clock().advance(200ms);
  host().requestCertificateConfirmation({test::confirmation(QStringLiteral("Check trust")), {}});
  clock().advance(100ms);
  EXPECT_EQ(confirmation(Layer::certificate)->content().title(), QStringLiteral("Check trust"));
}

TEST_F(OverlayRoutingTest, TheNoticeIsAboveEverythingAndTakesTheKeysFirst) {
  int exports = 0;
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Export")), [&] { ++exports; });
  fixture.root->model().setAlertMessage(QStringLiteral("The capture file could not be written."));
  NimbraConfirmationOverlay* notice = host().notice();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(host().topmostInteractiveOverlay(), notice);
  EXPECT_EQ(notice->content().title(), QStringLiteral("Nimbra Zorve"));
  EXPECT_EQ(notice->cancelButton(), nullptr);
  // Everything beneath the notice, the export confirmation included, is disabled.
  EXPECT_FALSE(host().overlay(Layer::captureExport)->isEnabled());
  EXPECT_FALSE(fixture.root->sidebar()->isEnabled());
  press(Qt::Key_Return);
  EXPECT_FALSE(fixture.root->model().alertMessage().has_value());
  EXPECT_EQ(host().notice(), nullptr);
  EXPECT_TRUE(fixture.root->sidebar()->isEnabled());
  // The export confirmation is still there; Esc now goes to it.
  ASSERT_NE(host().overlay(Layer::captureExport), nullptr);
  press(Qt::Key_Escape);
  EXPECT_EQ(host().overlay(Layer::captureExport), nullptr);
  clock().advance(1s);
  EXPECT_EQ(exports, 0);
  // Esc also closes a notice, which has no cancel button.
  fixture.root->model().setAlertMessage(QStringLiteral("Again"));
  press(Qt::Key_Escape);
  EXPECT_FALSE(fixture.root->model().alertMessage().has_value());
}

TEST_F(OverlayRoutingTest, ReturnAndEscapeGoToTheTopmostOverlay) {
  int exports = 0, trusts = 0;
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Export")), [&] { ++exports; });
  host().requestCertificateConfirmation({test::confirmation(QStringLiteral("Trust")), [&] {
                                           ++trusts;
                                           return std::optional<NimbraConfirmationRequest>();
                                         }});
  EXPECT_EQ(host().topmostInteractiveOverlay(), host().overlay(Layer::certificate));
  press(Qt::Key_Return);
  // The answered one fades out without taking keys; the export confirmation is next.
  EXPECT_EQ(host().topmostInteractiveOverlay(), host().overlay(Layer::captureExport));
  press(Qt::Key_Escape);
  clock().advance(1s);
  EXPECT_EQ(trusts, 1);
  EXPECT_EQ(exports, 0);
  EXPECT_EQ(host().topmostInteractiveOverlay(), nullptr);
}

TEST_F(OverlayRoutingTest, AClickOnTheBackdropReachesNothing) {
  int runs = 0;
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Export")), [&] { ++runs; });
  NimbraOverlay* overlay = host().overlay(Layer::captureExport);
  overlay->finishTransition();
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(host().overlay(Layer::captureExport), overlay);
  // The sidebar under the backdrop gets nothing.
  const QPoint onRow = fixture.root->sidebar()->mapTo(fixture.root.get(), QPoint(120, 250));
  QWidget* hit = fixture.root->childAt(onRow);
  EXPECT_TRUE(hit == overlay || overlay->isAncestorOf(hit));
  clock().advance(1s);
  EXPECT_EQ(runs, 0);
}

TEST_F(OverlayRoutingTest, ConfirmationCardFollowsItsContent) {
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Export the capture")), [] {});
  NimbraConfirmationOverlay* overlay = confirmation(Layer::captureExport);
  overlay->finishTransition();
  EXPECT_EQ(overlay->card()->width(), NimbraConfirmationOverlay::kCardWidth);
  EXPECT_EQ(overlay->confirmButton()->text(), QStringLiteral("Confirm"));
  EXPECT_EQ(overlay->cancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(overlay->confirmButton()->tint(), QColor(67, 122, 31));
  // The confirm button is last, at the trailing edge.
  EXPECT_GT(overlay->confirmButton()->x(), overlay->cancelButton()->x());
  EXPECT_EQ(overlay->closeButton()->toolTip(), overlay->closeButton()->accessibleName());
  QAccessibleInterface* card = QAccessible::queryAccessibleInterface(overlay->card());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Export the capture"));
  EXPECT_EQ(card->role(), QAccessible::Dialog);
}

}  // namespace
}  // namespace nimbra
