// The window over a capture file that changes under it: replaced, cut short by someone else, or
// rotated by the capture engine's own writer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/LocalCaptureWriter.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/ui/dashboard/RecordingPageHost.h"
#include "tests/ui/sessions/CapturedSessionsFixture.h"
#include "tests/ui/sessions/payload/ManualTaskRunner.h"
#include "ui/dashboard/CaptureDashboardView.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraMetricCard.h"
#include "ui/sessions/SessionDetailHeader.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/SessionDetailTabBar.h"
#include "ui/sessions/SessionListModel.h"
#include "ui/sessions/SessionListPanel.h"
#include "ui/sessions/SessionListTitleBlock.h"
#include "ui/sessions/SessionSearchField.h"
#include "ui/sessions/SessionsHeaderBar.h"
#include "ui/sessions/SessionsPageState.h"
#include "ui/sessions/SessionsView.h"
#include "ui/shell/NimbraGlobalStatusBar.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

const std::string kFreshID = "7A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C01";
const std::string kNewID = "7A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C02";

// Two connections written by the capture engine's writer into the capture file of `folder`
// (appended when it exists), later than anything of the test capture.
void writeTwoSessions(const std::filesystem::path& folder) {
  std::error_code error;
  auto writer = LocalCaptureWriter::open(folder, LocalProxyConfiguration{}, error);
  ASSERT_TRUE(writer) << error.message();
  double time = 1'790'100'000;
  for (const auto& [id, host] : {std::pair{kFreshID, "fresh.example.test"}, std::pair{kNewID, "new.example.test"}}) {
    auto connection = std::make_shared<CaptureConnectionInfo>();
    connection->connectionID = id;
    connection->remoteHost = host;
    connection->remotePort = 80;
    CaptureEventRecord event;
    event.timestamp = (time += 1);
    event.connection = std::move(connection);
    event.direction = CaptureDirection::outbound;
    event.captureType = CaptureType::http;
    event.keptPayload = "GET /fresh HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n";
    event.length = event.keptPayload.size();
    writer->writeCaptureEvent(std::move(event));
  }
  writer->flush();
  writer->close();
}

// The sessions page, the status bar and the dashboard over the real model and reader of the test
// capture file, with a search for "example.test" (five of its six sessions) in the field.
struct Window {
  Window() {
    fixture.load();
    NimbraPageContext context{*fixture.model, host, *fixture.environment.scheduler};
    sessions = std::make_unique<SessionsView>(context, nullptr, searches, inspections, renders);
    sessions->resize(1360, 942);
    sessions->show();
    statusBar = std::make_unique<NimbraGlobalStatusBar>(*fixture.model, [] {}, nullptr);
    dashboard = std::make_unique<CaptureDashboardView>(context, nullptr);
    QApplication::processEvents();
    search(QStringLiteral("example.test"));
  }

  void search(const QString& text) {
    auto* field = sessions->headerBar()->searchField()->lineEdit();
    // Typed over what the field holds, as a user would.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    fixture.environment.advance(SessionsPageState::kSearchDebounce);
    searches.finishAll();
  }
  // Lets the model refresh until it lists `count` sessions, and the page's search come back.
  void refreshUntilListed(std::size_t count) {
    for (int tick = 0; tick < 5 && fixture.model->sessions().size() != count; ++tick) {
      fixture.environment.advance(NimbraAppModel::kRefreshInterval);
      fixture.environment.pumpUntil([&] { return fixture.model->sessions().size() == count; }, 2s);
    }
    searches.finishAll();
  }

  std::vector<std::string> listedIDs() const {
    std::vector<std::string> ids;
    auto* rows = sessions->listPanel()->listModel();
    for (int row = 0; row < rows->rowCount(); ++row) ids.push_back(rows->resultAt(row).id());
    return ids;
  }
  // The address the detail shows, or nothing when it shows no session.
  QString detailAddress() const {
    SessionDetailPane* detail = sessions->detailPane();
    return detail->showsContent() ? detail->header()->addressLabel()->text() : QString();
  }
  QString listTitleCount() const { return sessions->listPanel()->titleBlock()->countLabel()->text(); }
  QString dashboardConnections() const { return dashboard->metricCards()[0]->value(); }
  std::vector<std::string> cachedSessionIDs() const {
    std::vector<std::string> ids;
    for (const auto& [key, matches] : sessions->state().sessionSearchMatchCache()) ids.push_back(key.sessionID);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  test::CapturedSessionsModel fixture;
  test::RecordingPageHost host;
  test::ManualTaskRunner searches;
  test::ManualTaskRunner inspections;
  test::ManualTaskRunner renders;
  std::unique_ptr<SessionsView> sessions;
  std::unique_ptr<NimbraGlobalStatusBar> statusBar;
  std::unique_ptr<CaptureDashboardView> dashboard;
};

struct FileChange {
  const char* name;
  std::function<void(Window&)> apply;
  bool keepsEarlierSessions;
};

TEST(ReplacedCaptureFile, AFileReplacedOrCutBySomeoneElseTakesItsSessionsAndCountsAlong) {
  const std::vector<FileChange> changes = {
      {"moved over the capture file",
       [](Window& window) {
         testing::TemporaryFolder other;
         writeTwoSessions(other.path());
         std::filesystem::rename(other / "capture-events.jsonl", window.fixture.environment.captureFile());
       },
       false},
      {"cut to nothing, then written again",
       [](Window& window) {
         std::filesystem::resize_file(window.fixture.environment.captureFile(), 0);
         writeTwoSessions(window.fixture.environment.dataFolder.path());
       },
       false},
      {"rotated by the capture engine's writer",
       [](Window& window) {
         auto& sequence = window.fixture.environment.tunnel->truncationSequence;
         sequence += 1;
         std::filesystem::resize_file(window.fixture.environment.captureFile(), 0);
         sequence += 1;
         writeTwoSessions(window.fixture.environment.dataFolder.path());
       },
       true},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    Window window;
    ASSERT_EQ(window.listedIDs().size(), 5u);
    ASSERT_EQ(window.cachedSessionIDs().size(), 6u) << "every searched session, found or not";
    ASSERT_EQ(window.statusBar->connectionsText(), QStringLiteral("6 个连接"));
    ASSERT_EQ(window.dashboardConnections(), QStringLiteral("6"));

    change.apply(window);
    const auto earlier = window.fixture.sessions.newestFirst();
    if (change.keepsEarlierSessions) {
      window.refreshUntilListed(8);
      std::vector<std::string> expected = {kNewID, kFreshID};
      expected.insert(expected.end(), earlier.begin(), earlier.end());
      EXPECT_EQ(window.listedIDs().size(), 7u) << "the earlier sessions are still found";
      EXPECT_EQ(window.statusBar->connectionsText(), QStringLiteral("8 个连接"));
      EXPECT_EQ(window.dashboardConnections(), QStringLiteral("8"));
      window.search(QString());
      EXPECT_EQ(window.listedIDs(), expected);
      EXPECT_EQ(window.listTitleCount(), QStringLiteral("8 个连接"));
      continue;
    }

    window.refreshUntilListed(2);
    EXPECT_EQ(window.listedIDs(), (std::vector<std::string>{kNewID, kFreshID})) << "the search finds only the new file";
    EXPECT_EQ(window.listTitleCount(), QStringLiteral("2 个搜索结果"));
    EXPECT_EQ(window.cachedSessionIDs(), (std::vector<std::string>{kFreshID, kNewID}))
        << "no search result of the old file is kept";
    EXPECT_EQ(window.statusBar->connectionsText(), QStringLiteral("2 个连接"));
    EXPECT_EQ(window.dashboardConnections(), QStringLiteral("2"));
    EXPECT_EQ(window.fixture.model->selectedSessionID(), kNewID);
    window.search(QStringLiteral("api.example"));
    EXPECT_TRUE(window.listedIDs().empty());
    window.search(QString());
    EXPECT_EQ(window.listedIDs(), (std::vector<std::string>{kNewID, kFreshID}));
    EXPECT_EQ(window.listTitleCount(), QStringLiteral("2 个连接"));

    // Nothing of the old file comes back with later passes.
    window.fixture.environment.advance(3000ms);
    window.fixture.environment.pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(window.fixture.model->sessions().size(), 2u);
    EXPECT_EQ(window.statusBar->connectionsText(), QStringLiteral("2 个连接"));
  }
}

// The detail follows the user's choice only. A chosen session that a search hides stays shown
// (the user chose it), through tab switches, without being parsed again. When the capture loses
// it, the model puts its newest session in its place: while the search hides that one, the
// detail shows no session rather than one the user neither chose nor can find among the rows;
// once the list shows it, the detail shows it too.
TEST(ReplacedCaptureFile, TheDetailShowsOnlyTheChosenSessionOrOneTheListShows) {
  Window window;
  SessionsPageState& state = window.sessions->state();
  const auto& sessions = window.fixture.sessions;
  window.search(QStringLiteral("shop.example"));
  ASSERT_EQ(window.listedIDs(), std::vector<std::string>{sessions.shop});
  state.selectSession(sessions.shop);
  window.inspections.finishAll();
  ASSERT_EQ(window.detailAddress(), QStringLiteral("shop.example.test:443"));

  window.search(QStringLiteral("api.example"));
  ASSERT_EQ(window.listedIDs(), std::vector<std::string>{sessions.api});
  for (const auto tab : {SessionDetailTab::body, SessionDetailTab::overview}) {
    QTest::mouseClick(window.sessions->detailPane()->tabBar()->button(tab), Qt::LeftButton);
    EXPECT_EQ(window.detailAddress(), QStringLiteral("shop.example.test:443")) << "the chosen session stays";
    EXPECT_EQ(window.inspections.pending(), 0u) << "a tab switch parses nothing again";
    EXPECT_EQ(state.inspectedSessionID(), sessions.shop);
  }

  window.search(QStringLiteral("shop.example"));
  // Nothing of a session the user cannot see reaches a screen reader either.
  test::AccessibilityEventRecorder recorder;
  const auto toldOfHidden = [&] {
    QStringList told;
    for (const auto& event : recorder.events()) {
      for (const QString& text : {event.name, event.description, event.value.toString()})
        if (text.contains(QStringLiteral("new.example")) || text.contains(QStringLiteral("fresh.example")))
          told << QStringLiteral("%1 %2: %3").arg(int(event.type), 0, 16).arg(event.className, text);
    }
    return told;
  };
  testing::TemporaryFolder other;
  writeTwoSessions(other.path());
  std::filesystem::rename(other / "capture-events.jsonl", window.fixture.environment.captureFile());
  window.refreshUntilListed(2);
  ASSERT_EQ(window.fixture.model->selectedSessionID(), kNewID) << "the model's own choice";
  EXPECT_TRUE(window.listedIDs().empty());
  EXPECT_EQ(window.detailAddress(), QString()) << "a session the user cannot see is not shown";
  EXPECT_FALSE(state.shownSession());
  EXPECT_EQ(window.inspections.pending(), 0u) << "nor parsed";
  EXPECT_EQ(toldOfHidden(), QStringList()) << "nor read out";

  // Typed over the query, the field never empty (an empty one would list every session).
  const auto typeOver = [&](const QString& text) {
    auto* field = window.sessions->headerBar()->searchField()->lineEdit();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    window.fixture.environment.advance(SessionsPageState::kSearchDebounce);
    window.searches.finishAll();
  };
  typeOver(QStringLiteral("fresh.example"));
  ASSERT_EQ(window.listedIDs(), std::vector<std::string>{kFreshID});
  EXPECT_EQ(window.detailAddress(), QString());
  recorder.clear();
  typeOver(QStringLiteral("new.example"));
  ASSERT_EQ(window.listedIDs(), std::vector<std::string>{kNewID});
  EXPECT_EQ(window.detailAddress(), QStringLiteral("new.example.test:80")) << "its row shows, selected";
  EXPECT_TRUE(window.sessions->listPanel()->listModel()->isSelected(0));
  EXPECT_TRUE(toldOfHidden().join(u'\n').contains(QStringLiteral("new.example.test:80")))
      << "the session shown now is read out";
  window.search(QString());
  EXPECT_EQ(window.detailAddress(), QStringLiteral("new.example.test:80"));
}

}  // namespace
}  // namespace nimbra
