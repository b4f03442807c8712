#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/shell/NimbraGlobalStatusBar.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraSidebar.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

std::size_t index(NimbraSection section) { return static_cast<std::size_t>(section); }

class RootViewTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture.make(); }
  test::RootViewFixture fixture;
  NimbraRootView& root() { return *fixture.root; }
  NimbraAppModel& model() { return fixture.root->model(); }
};

TEST_F(RootViewTest, OpensOnTheCapturePageAndStartsTheModelOnce) {
  EXPECT_EQ(root().displayedSection(), NimbraSection::capture);
  EXPECT_TRUE(root().isPageVisible());
  EXPECT_EQ(fixture.pageBuilds[index(NimbraSection::capture)], 1);
  EXPECT_EQ(fixture.environment.tunnel->observerInstalls, 1);
  root().hide();
  root().show();
  root().handleAppear();
  EXPECT_EQ(fixture.environment.tunnel->observerInstalls, 1);
}

TEST_F(RootViewTest, SelectingTheShownSectionChangesNothing) {
  QWidget* page = root().currentPage();
  model().setSelectedSection(NimbraSection::capture);
  EXPECT_EQ(root().currentPage(), page);
  EXPECT_TRUE(root().isPageVisible());
  EXPECT_EQ(fixture.pageBuilds[index(NimbraSection::capture)], 1);
  EXPECT_EQ(nimbraWidgetOpacity(page), 1.0);
}

TEST_F(RootViewTest, TwoQuickSwitchesEndOnTheLastPageFullyShown) {
  QPointer<QWidget> first = root().currentPage();
  model().setSelectedSection(NimbraSection::sessions);
  QPointer<QWidget> sessions = root().currentPage();
  model().setSelectedSection(NimbraSection::rules);
  // Each switch removes the page and builds the new one hidden, shifted right.
  EXPECT_EQ(root().displayedSection(), NimbraSection::rules);
  EXPECT_FALSE(root().isPageVisible());
  EXPECT_EQ(nimbraWidgetOpacity(root().currentPage()), 0.0);
  EXPECT_EQ(root().currentPage()->x(), NimbraRootView::kPageSlide);
  EXPECT_FALSE(sessions->isVisible());
  // The queued fade-ins run one turn later.
  fixture.environment.scheduler->runDue();
  EXPECT_TRUE(root().isPageVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return root().currentPage()->graphicsEffect() == nullptr; }, 5000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(sessions.isNull());
  EXPECT_EQ(nimbraWidgetOpacity(root().currentPage()), 1.0);
  EXPECT_EQ(root().currentPage()->graphicsEffect(), nullptr);
  EXPECT_EQ(root().currentPage()->x(), 0);
  EXPECT_EQ(fixture.pageBuilds[index(NimbraSection::sessions)], 1);
  EXPECT_EQ(fixture.pageBuilds[index(NimbraSection::rules)], 1);
}

TEST_F(RootViewTest, ReducedMotionSwitchesAtOnceWithoutSliding) {
  NimbraAppearance::instance().setReduceMotion(true);
  model().setSelectedSection(NimbraSection::certificates);
  EXPECT_TRUE(root().isPageVisible());
  EXPECT_EQ(nimbraWidgetOpacity(root().currentPage()), 1.0);
  EXPECT_EQ(root().currentPage()->x(), 0);
  EXPECT_EQ(root().currentPage()->graphicsEffect(), nullptr);
}

TEST_F(RootViewTest, EnteringAPageAgainBuildsItAfresh) {
  model().setSelectedSection(NimbraSection::settings);
  model().setSelectedSection(NimbraSection::capture);
  model().setSelectedSection(NimbraSection::settings);
  EXPECT_EQ(fixture.pageBuilds[index(NimbraSection::settings)], 2);
  EXPECT_EQ(fixture.pageBuilds[index(NimbraSection::capture)], 2);
}

TEST_F(RootViewTest, RulesButtonSelectsTheRulesPageThenRaisesItsSignal) {
  auto& host = root().overlayHost();
  QSignalSpy raised(&host, &NimbraPageHost::rulesPageToastSignalChanged);
  QTest::mouseClick(root().statusBar()->rulesButton(), Qt::LeftButton);
  EXPECT_EQ(model().selectedSection(), NimbraSection::rules);
  EXPECT_EQ(host.rulesPageToastSignal(), 0);
  QTest::mouseClick(root().statusBar()->rulesButton(), Qt::LeftButton);
  QTest::mouseClick(root().statusBar()->rulesButton(), Qt::LeftButton);
  EXPECT_EQ(host.rulesPageToastSignal(), 2);
  ASSERT_EQ(raised.count(), 2);
  EXPECT_EQ(raised.at(1).at(0).toInt(), 2);
  EXPECT_EQ(fixture.pageBuilds[index(NimbraSection::rules)], 1);
}

TEST_F(RootViewTest, AMissingPageShowsAnEmptyPage) {
  fixture.root.reset();
  fixture.pages[NimbraSection::sessions] = nullptr;
  fixture.make();
  model().setSelectedSection(NimbraSection::sessions);
  ASSERT_NE(root().currentPage(), nullptr);
  EXPECT_EQ(root().currentPage()->objectName(), QStringLiteral("sessionsPage"));
}

TEST_F(RootViewTest, SidebarRowsSelectPagesAndExactlyOneIsHighlighted) {
  QTest::mouseClick(root().sidebar()->row(NimbraSection::certificates), Qt::LeftButton, {}, QPoint(150, 26));
  EXPECT_EQ(model().selectedSection(), NimbraSection::certificates);
  EXPECT_EQ(root().displayedSection(), NimbraSection::certificates);
  // A change from elsewhere moves the highlight too.
  model().setSelectedSection(NimbraSection::rules);
  for (NimbraSection section : kAllNimbraSections)
    EXPECT_EQ(root().sidebar()->row(section)->isSelected(), section == NimbraSection::rules);
  // Clicking the shown page's row stores it again (the model's observer runs) and rebuilds nothing.
  QSignalSpy stored(&model(), &NimbraAppModel::selectedSectionChanged);
  QTest::mouseClick(root().sidebar()->row(NimbraSection::rules), Qt::LeftButton);
  EXPECT_EQ(stored.count(), 1);
  EXPECT_EQ(fixture.pageBuilds[index(NimbraSection::rules)], 1);
  EXPECT_TRUE(root().sidebar()->row(NimbraSection::rules)->isSelected());
  // Each row is a tab of one tab list, named by its page title and selected while its page is
  // shown; the logo is named by the product.
  QAccessibleInterface* row = QAccessible::queryAccessibleInterface(root().sidebar()->row(NimbraSection::sessions));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("会话"));
  EXPECT_EQ(row->role(), QAccessible::PageTab);
  ASSERT_NE(row->parent(), nullptr);
  EXPECT_EQ(row->parent()->role(), QAccessible::PageTabList);
  EXPECT_EQ(row->parent()->childCount(), static_cast<int>(kAllNimbraSections.size()));
  for (NimbraSection section : kAllNimbraSections) {
    const QAccessible::State state = QAccessible::queryAccessibleInterface(root().sidebar()->row(section))->state();
    EXPECT_TRUE(state.selectable) << to_string(section);
    EXPECT_EQ(state.selected, section == NimbraSection::rules) << to_string(section);
  }
  {
    test::AccessibilityEventRecorder recorder;
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model().selectedSection(), NimbraSection::sessions);
    EXPECT_TRUE(row->state().selected);
    EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionAdd, root().sidebar()->row(NimbraSection::sessions)).size(), 1u);
    EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionRemove, root().sidebar()->row(NimbraSection::rules)).size(), 1u);
  }
  auto* logo = root().sidebar()->findChild<NimbraLogoView*>();
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(logo)->text(QAccessible::Name), QStringLiteral("Nimbra Zorve"));
}

TEST_F(RootViewTest, TheWindowNeverGetsSmallerThanItsMinimum) {
  EXPECT_EQ(root().minimumSize(), QSize(1180, 760));
}

// Tab reads the window as it is laid out: the sidebar, the page, then the status bar at the
// bottom, and around again; Shift+Tab the other way. Pages are built after the status bar.
TEST_F(RootViewTest, TabWalksTheSidebarThenThePageThenTheStatusBar) {
  fixture.root.reset();
  fixture.pages[NimbraSection::capture] = [](const NimbraPageContext&, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    for (const char* name : {"first page control", "second page control"}) {
      auto* button = new QPushButton(QString::fromLatin1(name), page);
      button->setObjectName(QString::fromLatin1(name));
      column->addWidget(button);
    }
    return page;
  };
  fixture.make();
  root().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root()));
  QWidget* page = root().currentPage();
  QWidget* first = page->findChild<QPushButton*>(QStringLiteral("first page control"));
  QWidget* second = page->findChild<QPushButton*>(QStringLiteral("second page control"));
  QWidget* lastRow = root().sidebar()->row(NimbraSection::settings);
  QWidget* firstRow = root().sidebar()->row(NimbraSection::capture);
  QWidget* rules = root().findChild<NimbraGlobalStatusBar*>()->rulesButton();
  const auto walk = [this](Qt::Key key, int steps) {
    std::vector<QWidget*> seen;
    for (int i = 0; i < steps; ++i) {
      test::pressKey(root(), key);
      seen.push_back(QApplication::focusWidget());
    }
    return seen;
  };

  lastRow->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(walk(Qt::Key_Tab, 4), (std::vector<QWidget*>{first, second, rules, firstRow}));
  EXPECT_EQ(walk(Qt::Key_Backtab, 4), (std::vector<QWidget*>{rules, second, first, lastRow}));
}

TEST(RootViewConsent, FirstStartAsksForConsentBeforeTheModelStarts) {
  test::RootViewFixture fixture;
  fixture.make(/*consentOnRecord=*/false);
  auto& host = fixture.root->overlayHost();
  EXPECT_TRUE(host.isConsentPresented());
  ASSERT_NE(host.overlay(NimbraOverlayHost::Layer::consent), nullptr);
  EXPECT_EQ(fixture.environment.tunnel->observerInstalls, 0);
  // A document asked for from the settings page does not show over the consent.
  host.requestLegalDocument(NimbraLegalDocument::termsOfService);
  EXPECT_EQ(host.overlay(NimbraOverlayHost::Layer::legalDocument), nullptr);
  test::pressKey(*fixture.root, Qt::Key_Return);  // the consent overlay's accept
  EXPECT_TRUE(fixture.consentRecorded);
  EXPECT_FALSE(host.isConsentPresented());
  EXPECT_EQ(fixture.environment.tunnel->observerInstalls, 1);
  host.acceptInitialLegalConsent();
  EXPECT_EQ(fixture.environment.tunnel->observerInstalls, 1);
}

}  // namespace
}  // namespace nimbra
