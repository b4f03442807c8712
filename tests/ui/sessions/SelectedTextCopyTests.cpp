// Selecting and copying captured text in the whole window, as a user does: the main window with
// its menus (whose Edit menu carries Ctrl+C and Ctrl+A too), the root view, the real sessions page
// over the real model and reader of a capture file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <functional>
#include <memory>

#include "app/CaptureFileReader.h"
#include "platform/UserDefaults.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/LaunchedMainWindow.h"
#include "tests/ui/sessions/CapturedSessionsFixture.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/SessionOverview.h"
#include "ui/sessions/SessionsView.h"
#include "ui/sessions/payload/HeaderParameterTable.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"
#include "ui/shell/NimbraApplicationDelegate.h"
#include "ui/shell/NimbraMainWindow.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra {
namespace {

using test::type;

// The application's window over the test capture file, on the sessions page with the JSON
// session selected: its request head (Host, Accept, User-Agent) and its response body shown.
class SelectedTextCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sessions = test::writeCapturedSessions(environment.dataFolder.path());
    auto dependencies = environment.dependencies();
    dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*environment.mainThread);
    root = new NimbraRootView(std::move(dependencies), nullptr, nimbraPageTable(), NimbraOverlayTable{});
    launched = std::make_unique<test::LaunchedMainWindow>(root, environment.scheduler.get());
    ASSERT_TRUE(settle([&] { return root->model().sessions().size() == 6; })) << "the model lists the capture";

    root->model().setSelectedSection(NimbraSection::sessions);
    ASSERT_TRUE(settle([&] { return page() != nullptr; }));
    root->model().setSelectedSessionID(sessions.api);
    ASSERT_TRUE(settle([&] {
      const auto panels = page()->detailPane()->payloadPanels();
      return panels.size() == 4 && panels[0]->headerTable()->rowCount() == 3 &&
             panels[3]->textView()->text().contains(QStringLiteral("Croissant"));
    })) << "the session's head and body are shown";
    QApplication::processEvents();
  }

  void TearDown() override {
    launched.reset();
  }

  // Lets the model, the page's background work and the window's events run until `done`.
  bool settle(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 15000) {
      environment.pump();
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
  }

  SessionsView* page() const { return qobject_cast<SessionsView*>(root->currentPage()); }
  HeaderRowsView* requestHeaders() const { return page()->detailPane()->payloadPanels()[0]->headerTable()->rowsView(); }
  PayloadTextView* responseBody() const { return page()->detailPane()->payloadPanels()[3]->textView(); }

  // Presses Tab until `target` has the focus; false when a whole round of the window never
  // reaches it.
  static bool tabTo(QWidget* target) {
    for (int i = 0; i < 200 && QApplication::focusWidget() != target; ++i) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target->window(), Qt::Key_Tab);
      QApplication::processEvents();
    }
    return QApplication::focusWidget() == target;
  }
  static QString copied() { return QGuiApplication::clipboard()->text(); }
  QAction* editMenuItem(const QString& title) const {
    for (QAction* menu : launched->delegate()->menuBar()->actions()) {
      if (!menu->menu() || menu->text() != QStringLiteral("编辑")) continue;
      for (QAction* item : menu->menu()->actions())
        if (item->text() == title) return item;
    }
    return nullptr;
  }

  test::AppModelTestEnvironment environment;
  test::CapturedSessions sessions;
  NimbraRootView* root = nullptr;
  std::unique_ptr<test::LaunchedMainWindow> launched;
};

TEST_F(SelectedTextCopyTest, ADragSelectionCopiesExactlyWhatWasSelected) {
  struct Case {
    const char* what;
    std::function<QWidget*()> view;
    std::function<QPoint(int)> pointBefore;  // the point just inside a character, in the view
    int from, to;
    QString copied;
  };
  const Case cases[] = {
      {"part of a header value", [&] { return requestHeaders(); },
       [&](int position) { return requestHeaders()->valueCharacterRect(1, position).topLeft() + QPoint(1, 3); }, 0, 11,
       QStringLiteral("application")},
      {"part of the body", [&] { return responseBody(); },
       [&](int position) { return responseBody()->characterRect(position).topLeft() + QPoint(1, 3); },
       static_cast<int>(responseBody()->text().indexOf(QStringLiteral("Café"))),
       static_cast<int>(responseBody()->text().indexOf(QStringLiteral("Café"))) + 12, QStringLiteral("Café au lait")},
  };
  for (const Case& c : cases) {
    QGuiApplication::clipboard()->clear();
    QWidget* view = c.view();
    view->window()->activateWindow();
    const QPoint from = c.pointBefore(c.from), to = c.pointBefore(c.to);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    ASSERT_EQ(QApplication::focusWidget(), view) << c.what;
    type(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied(), c.copied) << c.what << ": Ctrl+C";
    QGuiApplication::clipboard()->clear();
    type(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(copied(), c.copied) << c.what << ": the platform's other copy key";
    QGuiApplication::clipboard()->clear();
    QAction* copyItem = editMenuItem(QStringLiteral("复制"));
    ASSERT_NE(copyItem, nullptr);
    copyItem->trigger();
    EXPECT_EQ(copied(), c.copied) << c.what << ": the Edit menu's item";
  }
}

TEST_F(SelectedTextCopyTest, AKeyboardSelectionCopiesExactlyWhatWasSelected) {
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(tabTo(requestHeaders())) << "Tab reaches the header table";
  type(Qt::Key_Right, Qt::ShiftModifier, 3);
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), QStringLiteral("api")) << "the start of the first value, Host";
  type(Qt::Key_Down);
  type(Qt::Key_A, Qt::ControlModifier);
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), QStringLiteral("application/json")) << "Ctrl+A in the table selects the value the caret is in";

  ASSERT_TRUE(tabTo(responseBody())) << "Tab reaches the body";
  type(Qt::Key_Down);
  type(Qt::Key_End, Qt::ShiftModifier);
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), QStringLiteral("  \"items\": [")) << "the body's second line";
  type(Qt::Key_A, Qt::ControlModifier);
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), responseBody()->text());

  PayloadTextView* address = page()->detailPane()->overview()->valueViews().front();
  ASSERT_TRUE(tabTo(address)) << "Tab reaches the overview's values";
  type(Qt::Key_End, Qt::ShiftModifier);
  type(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied(), QStringLiteral("api.example.test:80"));
}

}  // namespace
}  // namespace nimbra
