// Text shown to be copied outside the sessions page, in the application's window with its menus
// (whose Edit menu takes Ctrl+C and Ctrl+A before any control sees them): the certificates
// page's store report and the rules import guide's example, reached and selected by the keyboard
// and copied as a user does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include "platform/UserDefaults.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/LaunchedMainWindow.h"
#include "tests/support/app/FakeCertificateServices.h"
#include "tests/ui/certificates/StoreReportSamples.h"
#include "ui/certificates/CertificateStoreNotice.h"
#include "ui/certificates/CertificateView.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/rules/RulesImportGuideOverlay.h"
#include "ui/shell/NimbraApplicationDelegate.h"
#include "ui/shell/NimbraMainWindow.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraOverlayTable.h"
#include "ui/shell/NimbraPageTable.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra {
namespace {

using test::type;

class SelectedLabelCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NimbraAppearance::instance().setReduceMotion(true);
    NimbraOverlayTable overlays = nimbraOverlayTable();
    overlays.hasAcceptedCurrentLegalVersion = [] { return true; };
    root = new NimbraRootView(environment.dependencies(), nullptr, nimbraPageTable(), std::move(overlays));
    launched = std::make_unique<test::LaunchedMainWindow>(root, environment.scheduler.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(launched->window()));
  }

  void TearDown() override {
    launched.reset();
    NimbraAppearance::instance().setReduceMotion(false);
  }

  void settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      environment.pump();
    }
  }
  // Presses Tab from `start` until `reached` holds of the focused widget; false when a whole
  // round of the window never gets there.
  static bool tabUntil(QWidget* start, const std::function<bool(QWidget*)>& reached) {
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 200; ++i) {
      if (QApplication::focusWidget() && reached(QApplication::focusWidget())) return true;
      type(Qt::Key_Tab);
      QApplication::processEvents();
    }
    return false;
  }
  static QString copied() { return QGuiApplication::clipboard()->text(); }

  test::AppModelTestEnvironment environment;
  NimbraRootView* root = nullptr;
  std::unique_ptr<test::LaunchedMainWindow> launched;
};

// Tab reaches the report's lines and its commands; Shift with the arrows selects in them and
// Ctrl+C copies the selection, Ctrl+A then Ctrl+C the whole text.
TEST_F(SelectedLabelCopyTest, TheStoreReportsLinesAndCommandsAreReachedSelectedAndCopied) {
  root->model().setSelectedSection(NimbraSection::certificates);
  settle();
  auto* page = qobject_cast<CertificateView*>(root->currentPage());
  ASSERT_NE(page, nullptr);
  root->model().installCertificate();
  settle();
  const CertificateStoreReport report = test::dismissedInstallation(environment.dataFolder.path());
  ASSERT_EQ(environment.certificates->installs.size(), 1u);
  environment.certificates->installs[0].completion({std::nullopt, report});
  settle();
  CertificateStoreNotice* notice = page->storeNotice();
  ASSERT_TRUE(notice->isVisible());
  const QString commands = report.systemStoreCommands.join(u'\n');

  ASSERT_TRUE(tabUntil(page, [&](QWidget* w) { return notice->isAncestorOf(w) && w != notice->copyButton(); }))
      << "Tab reaches the report's text";
  // In reading order: the first line of the report first, however late its rows were made.
  auto* firstStop = qobject_cast<QLabel*>(QApplication::focusWidget());
  ASSERT_NE(firstStop, nullptr);
  EXPECT_TRUE(firstStop->text().contains(QStringLiteral("~/.pki/nssdb"))) << firstStop->text().toStdString();
  ASSERT_TRUE(tabUntil(QApplication::focusWidget(), [&](QWidget* w) {
    auto* label = qobject_cast<QLabel*>(w);
    return label && label->text() == commands;
  })) << "Tab reaches the commands";
  auto* commandsLabel = qobject_cast<QLabel*>(QApplication::focusWidget());

  QGuiApplication::clipboard()->clear();
  commandsLabel->setSelection(0, 0);
  type(Qt::Key_Right, Qt::ShiftModifier, 4);
  EXPECT_EQ(commandsLabel->selectedText(), QStringLiteral("sudo"));
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), QStringLiteral("sudo")) << "Ctrl+C copies the selection";
  type(Qt::Key_A, Qt::ControlModifier);
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), commands) << "Ctrl+A selects all the commands";
  EXPECT_TRUE(notice->isAncestorOf(QApplication::focusWidget())) << "the keyboard stays in the report";

  // The commands are followed by their copy button and the report's close button, then the page.
  type(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), notice->copyButton());
  type(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), notice->closeButton());
  type(Qt::Key_Tab);
  EXPECT_FALSE(notice->isAncestorOf(QApplication::focusWidget())) << "the report's stops are together";
}

// The guide's example is reached by Tab from its buttons and copied with the keys.
TEST_F(SelectedLabelCopyTest, TheImportGuidesExampleIsReachedSelectedAndCopied) {
  root->model().setSelectedSection(NimbraSection::rules);
  settle();
  root->overlayHost().requestImportGuide([] {});
  settle();
  RulesImportGuideOverlay* guide = root->findChild<RulesImportGuideOverlay*>();
  ASSERT_NE(guide, nullptr);
  QTextEdit* example = guide->exampleText();
  ASSERT_TRUE(tabUntil(guide->continueButton(), [&](QWidget* w) { return w == example; }))
      << "Tab reaches the example";
  QGuiApplication::clipboard()->clear();
  type(Qt::Key_Home, Qt::ControlModifier);
  type(Qt::Key_End, Qt::ShiftModifier);
  const QString firstLine = example->toPlainText().section(u'\n', 0, 0);
  ASSERT_FALSE(firstLine.isEmpty());
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), firstLine);
  type(Qt::Key_A, Qt::ControlModifier);
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), example->toPlainText());
}

}  // namespace
}  // namespace nimbra
