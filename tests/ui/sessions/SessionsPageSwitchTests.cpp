// Switching to the sessions page as a screen reader user does: the keyboard on the page's tab in
// the sidebar, Space, in the application's root view over the real model and reader of a capture
// file. The page is built and shown at once, and fills its list and its detail as the capture is
// read and the chosen session parsed; a screen reader that is sent a flood of events for it
// prunes its queue and drops what it should have said with the rest.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/CaptureFileReader.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/SessionsView.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"
#include "ui/shell/NimbraRootView.h"
#include "ui/shell/NimbraSidebar.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

// `count` loopback sessions, each a GET and its answer.
std::string captureOf(int count) {
  std::string file;
  for (int n = 1; n <= count; ++n) {
    testing::CaptureLine line;
    line.connectionID = testing::testConnectionID(static_cast<std::uint64_t>(n));
    line.timestamp = 1'700'000'000.0 + n;
    line.remoteHost = "127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 2);
    line.payload = "GET /item/" + std::to_string(n) + " HTTP/1.1\r\nHost: " + line.remoteHost + "\r\n\r\n";
    file += line.text();
    line.direction = "inbound";
    line.timestamp += 0.01;
    line.payload = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
    file += line.text();
  }
  return file;
}

TEST(SessionsPageSwitch, TellsAScreenReaderOfThePageInAFewEventsHoweverManySessionsItLists) {
  for (const int sessions : {40, 400}) {
    SCOPED_TRACE(sessions);
    test::AppModelTestEnvironment environment;
    testing::replaceFile(environment.captureFile(), captureOf(sessions));
    auto dependencies = environment.dependencies();
    dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*environment.mainThread);
    auto root = std::make_unique<NimbraRootView>(std::move(dependencies), nullptr, nimbraPageTable(), NimbraOverlayTable{});
    root->resize(1500, 960);
    root->show();
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // The model's main-thread work, the page's background work and the window's events, until
    // `done` (the bound is for a loaded machine under the sanitizers; nothing waits for it).
    const auto turn = [&] {
      environment.advance(50ms);
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto settle = [&](const std::function<bool()>& done) {
      QElapsedTimer clock;
      clock.start();
      while (!done() && clock.elapsed() < 30000) turn();
      return done();
    };
    ASSERT_TRUE(settle([&] { return root->model().sessions().size() == static_cast<std::size_t>(sessions); }));
    QWidget* tab = root->sidebar()->row(NimbraSection::sessions);
    tab->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();

    const QAccessible::Id tabBefore = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(tab));
    test::AccessibilityEventRecorder recorder;
    QTest::keyClick(tab, Qt::Key_Space);
    const auto page = [&] { return qobject_cast<SessionsView*>(root->currentPage()); };
    const auto detailShown = [&] {
      if (!page()) return false;
      const auto panels = page()->detailPane()->payloadPanels();
      return panels.size() == 4 && std::all_of(panels.begin(), panels.end(), [](QWidget* panel) { return panel->isVisible(); });
    };
    ASSERT_TRUE(settle(detailShown)) << "the page lists the capture and shows the newest session";
    // What follows the detail once it is shown (its texts laid out, the parse card let go).
    for (int i = 0; i < 40; ++i) turn();

    std::map<QString, int> kinds;
    for (const auto& event : recorder.busEvents())
      ++kinds[QStringLiteral("%1 %2 \"%3\"").arg(int(event.type), 0, 16).arg(event.className, event.name.left(24))];
    QStringList told;
    for (const auto& [kind, times] : kinds) told << QStringLiteral("%1 × %2").arg(times).arg(kind);
    EXPECT_LE(recorder.busEvents().size(), 60u) << told.join(u'\n').toStdString();
    EXPECT_EQ(QApplication::focusWidget(), tab) << "the keyboard stays on the tab";
    EXPECT_EQ(recorder.eventsOf(QAccessible::ObjectShow, page()).size(), 1u) << "the page is told shown, once";
    // What a screen reader speaks: the tab chosen, then the tab with the page's name, told again
    // once the page is in place, as the object it was (a new one would leave the screen reader
    // holding one gone).
    EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionAdd, tab).size(), 1u) << "the tab reads as chosen";
    const auto focus = recorder.focusEvents();
    ASSERT_EQ(focus.size(), 1u) << recorder.focusNames().join(u'\n').toStdString();
    EXPECT_EQ(focus[0].object, tab);
    EXPECT_EQ(focus[0].name, QStringLiteral("会话"));
    EXPECT_TRUE(focus[0].selected);
    EXPECT_EQ(focus[0].id, tabBefore);
    EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(tab)), tabBefore);
  }
}

}  // namespace
}  // namespace nimbra
