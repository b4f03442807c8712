#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <tuple>
#include <unordered_set>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "app/TunnelManagerCaptureTunnel.h"
#include "engine/PathRefusalText.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "records/CaptureEventReader.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using test::AppModelTestEnvironment;
using namespace std::chrono_literals;

CaptureEventReadResult trafficResult(std::int64_t upload, std::int64_t download, double timestamp = 1'900'000'000) {
  CaptureEventReadResult result;
  result.eventCount = 1;
  result.statistics.eventCount = 1;
  result.statistics.connectionIDs = {"C1"};
  result.statistics.uploadBytes = upload;
  result.statistics.downloadBytes = download;
  result.statistics.lastEventTimestamp = timestamp;
  return result;
}

std::vector<CaptureSession> sessionsNamed(std::initializer_list<const char*> ids) {
  std::vector<CaptureSession> sessions;
  for (const auto* id : ids) {
    CaptureSession session;
    session.id = id;
    sessions.push_back(session);
  }
  return sessions;
}

class NimbraAppModelRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = environment.makeModel();
    model->start();
    environment.pump();
  }
  // Lets one second pass and answers the pass it starts.
  void tick(CaptureEventReadResult result = {}) {
    environment.advance(1000ms);
    ASSERT_TRUE(environment.reader->isReadInFlight());
    environment.reader->finishRead(std::move(result));
  }
  void finishOpenPass(CaptureEventReadResult result = {}) {
    if (environment.reader->isReadInFlight()) environment.reader->finishRead(std::move(result));
  }
  void startCapture() {
    finishOpenPass();
    model->toggleCapture();
    environment.tunnel->finishStart();
    environment.pump();
  }

  AppModelTestEnvironment environment;
  std::unique_ptr<NimbraAppModel> model;
};

TEST_F(NimbraAppModelRefreshTest, AMegabyteInOneSecondGivesAFirstSampleOfAbout426000BytesPerSecond) {
  startCapture();
  tick();  // the first sample sets the baseline: nothing counted yet
  ASSERT_EQ(model->trafficSamples().size(), 1u);
  EXPECT_EQ(model->trafficSamples()[0].uploadRate, 0);
  tick(trafficResult(1'000'000, 0));
  ASSERT_EQ(model->trafficSamples().size(), 2u);
  const double alpha = 1 - std::exp(-1.0 / 1.8);
  EXPECT_NEAR(model->trafficSamples()[1].uploadRate, alpha * 1'000'000, 1.0);
  EXPECT_NEAR(model->trafficSamples()[1].uploadRate, 426'000, 1'000);
  EXPECT_EQ(model->trafficSamples()[1].downloadRate, 0);
}

TEST_F(NimbraAppModelRefreshTest, ResultsLessThanHalfASecondApartGiveOneSample) {
  startCapture();
  tick();
  environment.advance(300ms);
  model->startPollingTimer();  // a refresh out of turn
  environment.reader->finishRead(trafficResult(5'000, 0));
  EXPECT_EQ(model->trafficSamples().size(), 1u);
  tick();
  ASSERT_EQ(model->trafficSamples().size(), 2u);
  EXPECT_GT(model->trafficSamples()[1].uploadRate, 0) << "the skipped interval is measured by the next sample";
}

TEST_F(NimbraAppModelRefreshTest, TheChartKeepsTheNewestSixtySamples) {
  startCapture();
  std::string second;
  for (int i = 0; i < 61; ++i) {
    tick();
    if (i == 1) second = model->trafficSamples()[1].id;
  }
  ASSERT_EQ(model->trafficSamples().size(), 60u);
  EXPECT_EQ(model->trafficSamples().front().id, second);
}

TEST_F(NimbraAppModelRefreshTest, RatesFollowTheTotalsOnOtherPagesAndStartFromZeroAfterAStop) {
  startCapture();
  tick();
  model->setSelectedSection(NimbraSection::rules);
  finishOpenPass();
  tick(trafficResult(9'000'000, 0));  // a burst while the chart is hidden
  model->setSelectedSection(NimbraSection::capture);
  tick();
  EXPECT_EQ(model->trafficSamples().back().uploadRate, 0) << "the hidden burst is not shown as a rate";

  tick(trafficResult(1'000'000, 0));
  const double afterBurst = model->trafficSamples().back().uploadRate;
  EXPECT_GT(afterBurst, 400'000);
  model->toggleCapture();
  environment.tunnel->finishStop();
  environment.pump();
  tick();
  const auto samplesWhileStopped = model->trafficSamples().size();
  startCapture();
  tick();
  EXPECT_EQ(model->trafficSamples().size(), samplesWhileStopped + 1) << "the chart keeps its points";
  EXPECT_EQ(model->trafficSamples().back().uploadRate, 0) << "smoothing starts again from zero";
}

TEST_F(NimbraAppModelRefreshTest, ASlowReadMakesTicksSkipInsteadOfPilingUp) {
  environment.advance(1000ms);  // the first pass is still open
  environment.advance(3000ms);
  EXPECT_EQ(environment.reader->requests.size(), 1u);
  EXPECT_EQ(environment.reader->skipped, 4);
  environment.reader->finishRead();
  environment.advance(1000ms);
  EXPECT_EQ(environment.reader->requests.size(), 2u);
}

TEST_F(NimbraAppModelRefreshTest, SessionListsAreAskedForEveryOneAndAHalfSecondsAndAtOnceForTheSessionsPage) {
  finishOpenPass();
  for (int i = 0; i < 4; ++i) tick();
  std::vector<bool> asked;
  for (const auto& request : environment.reader->requests) asked.push_back(request.includeSessions);
  EXPECT_EQ(asked, (std::vector<bool>{true, false, true, false, true}));

  finishOpenPass();
  environment.advance(200ms);
  model->setSelectedSection(NimbraSection::sessions);
  EXPECT_TRUE(environment.reader->requests.back().includeSessions) << "right after a list, the page still gets one";
  environment.reader->finishRead();
  model->setSelectedSection(NimbraSection::sessions);
  EXPECT_FALSE(environment.reader->isReadInFlight()) << "selecting the same page again forces nothing";
  tick();
  EXPECT_FALSE(environment.reader->requests.back().includeSessions);
  tick();
  EXPECT_TRUE(environment.reader->requests.back().includeSessions);
}

TEST_F(NimbraAppModelRefreshTest, ASessionListReplacesTheSelectionOnlyWhenItsSessionIsGone) {
  CaptureEventReadResult first;
  first.sessions = sessionsNamed({"B", "A"});
  first.sessionRevision = 1;
  environment.reader->finishRead(first);
  EXPECT_EQ(model->selectedSessionID(), "B");
  model->setSelectedSessionID(std::string("A"));

  CaptureEventReadResult second;
  second.sessions = sessionsNamed({"C", "A"});
  second.sessionRevision = 2;
  tick(second);
  EXPECT_EQ(model->selectedSessionID(), "A");
  EXPECT_EQ(environment.reader->requests.back().knownSessionRevision, 1u);

  CaptureEventReadResult pruned;
  pruned.sessions = sessionsNamed({"D", "C"});
  pruned.sessionRevision = 3;
  tick(pruned);
  EXPECT_EQ(model->selectedSessionID(), "D");

  CaptureEventReadResult empty;
  empty.sessions = std::vector<CaptureSession>{};
  empty.sessionRevision = 4;
  tick(empty);
  EXPECT_FALSE(model->selectedSessionID());
}

TEST_F(NimbraAppModelRefreshTest, AClearDuringAReadPublishesNothingOfThatRead) {
  ASSERT_TRUE(environment.reader->isReadInFlight());
  environment.advance(2500ms);
  model->clearCapturedData();
  ASSERT_EQ(environment.tunnel->clears.size(), 1u);
  environment.tunnel->clears[0](std::nullopt);
  environment.pump();
  EXPECT_EQ(environment.reader->resets, 1);

  auto stale = trafficResult(500, 700);
  stale.sessions = sessionsNamed({"old"});
  stale.sessionRevision = 9;
  stale.protocolDistribution = CaptureProtocolDistribution{3, 0, 0, 0};
  environment.reader->finishRead(stale);
  EXPECT_TRUE(model->sessions().empty());
  EXPECT_EQ(model->protocolDistribution(), CaptureProtocolDistribution{});
  EXPECT_EQ(model->retainedCaptureStatistics().eventCount, 0);
  EXPECT_EQ(model->publishedSessionRevision(), 0u);

  const double clearedAt = environment.scheduler->nowSeconds();
  EXPECT_DOUBLE_EQ(model->retainedCaptureStatistics().lastEventTimestamp, clearedAt);
  tick();
  // Every line of the emptied file came after the emptying, also those written before the answer.
  EXPECT_DOUBLE_EQ(environment.reader->requests.back().statisticsCutoff, 0) << "the emptied file is counted whole";
  EXPECT_EQ(environment.reader->requests.back().knownSessionRevision, 0u);
}

TEST_F(NimbraAppModelRefreshTest, AFailedClearShowsItsMessageAndKeepsTheData) {
  CaptureEventReadResult first;
  first.sessions = sessionsNamed({"A"});
  environment.reader->finishRead(first);
  model->clearCapturedData();
  environment.tunnel->clears[0](captureTunnelError(ManagerError::proxyUnavailable()));
  environment.pump();
  ASSERT_TRUE(model->alertMessage());
  EXPECT_TRUE(model->alertMessage()->contains(
      QString::fromStdString(ManagerError::proxyUnavailable().localizedDescription())));
  EXPECT_EQ(model->sessions().size(), 1u);
}

TEST_F(NimbraAppModelRefreshTest, TheRunningWritersDroppedCountReachesTheSummary) {
  ASSERT_TRUE(environment.reader->droppedEventsProvider);
  EXPECT_FALSE(environment.reader->droppedEventsProvider()) << "no count without a run";
  startCapture();
  environment.tunnel->droppedEvents = 7;
  EXPECT_EQ(environment.reader->droppedEventsProvider(), 7u);

  auto result = trafficResult(1, 1);
  result.summary.droppedEvents = 0;  // the summary record of this run's start
  result.writerDroppedEvents = 7;
  tick(result);
  EXPECT_EQ(model->captureSummary().droppedEvents, 7u);
}

TEST_F(NimbraAppModelRefreshTest, SummaryRecordsUpdateOnlyWhatTheyCarryAndOnlyOnChange) {
  int changes = 0;
  QObject::connect(model.get(), &NimbraAppModel::captureSummaryChanged, [&] { ++changes; });
  CaptureEventReadResult result;
  result.summary.jsonlBytes = 1000;
  result.summary.pcapBytes = 55;
  environment.reader->finishRead(result);
  EXPECT_EQ(model->captureSummary(), (CaptureSummary{1000, 0, 0}));
  EXPECT_EQ(changes, 1);
  tick(result);
  EXPECT_EQ(changes, 1) << "the same values publish nothing";
}

TEST_F(NimbraAppModelRefreshTest, TheFileSizeIsReadAtMostEveryTwoSecondsAndWinsOverSummaryRecords) {
  testing::replaceFile(environment.captureFile(), std::string(1234, 'x'));
  environment.reader->finishRead();
  ASSERT_TRUE(environment.pumpUntil([&] { return model->captureSummary().jsonlBytes == 1234; }));

  testing::replaceFile(environment.captureFile(), std::string(2000, 'x'));
  CaptureEventReadResult stale;
  stale.summary.jsonlBytes = 10;  // written when the run began
  tick(stale);
  EXPECT_EQ(model->captureSummary().jsonlBytes, 1234u) << "within two seconds, and the record is older than the size";
  tick();
  ASSERT_TRUE(environment.pumpUntil([&] { return model->captureSummary().jsonlBytes == 2000; }));

  std::filesystem::remove(environment.captureFile());
  tick();
  tick();
  tick();
  environment.pumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(model->captureSummary().jsonlBytes, 2000u) << "a missing file keeps the last size";
}

// The size is measured on the file in the data folder as checked: a folder swapped for a link to
// someone else's right before the file is opened does not lend its file's size.
TEST(NimbraAppModelFileSize, TheSizeIsMeasuredInTheDataFolderAsCheckedEvenWhenItIsSwappedRightBeforeTheUse) {
  AppModelTestEnvironment environment;
  testing::TemporaryFolder root;
  const auto elsewhere = root / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  testing::replaceFile(environment.captureFile(), std::string(1234, 'x'));
  testing::replaceFile(elsewhere / TunnelManager::kCaptureFileName, std::string(7777, 'y'));
  testing::FolderSwapBeforeUse swap(environment.dataFolder.path(), elsewhere, root / "moved-away",
                                    environment.captureFile());
  auto model = environment.makeModel();  // measured as the program measures it
  model->start();
  environment.pump();
  environment.reader->finishRead();
  ASSERT_TRUE(environment.pumpUntil([&] { return model->captureSummary().jsonlBytes != 0; }));
  EXPECT_TRUE(swap.swapped()) << "the file was opened through the checked folder";
  EXPECT_EQ(model->captureSummary().jsonlBytes, 1234u);
}

TEST(NimbraAppModelFileSize, ASizeQueryFromBeforeAClearNeverPublishes) {
  AppModelTestEnvironment environment;
  std::promise<void> release;
  const auto gate = release.get_future().share();
  std::atomic<int> asked{0};
  auto dependencies = environment.dependencies();
  dependencies.captureFileSize = [gate, &asked](const std::filesystem::path&) -> std::optional<std::uint64_t> {
    // The first query measures the file before the clear and answers only when let go.
    if (++asked == 1) {
      gate.wait();
      return 5000;
    }
    return 42;
  };
  NimbraAppModel model(std::move(dependencies));
  std::vector<std::uint64_t> shown;
  QObject::connect(&model, &NimbraAppModel::captureSummaryChanged,
                   [&] { shown.push_back(model.captureSummary().jsonlBytes); });
  model.start();
  environment.pump();
  environment.reader->finishRead();
  ASSERT_TRUE(environment.pumpUntil([&] { return asked.load() == 1; }));

  model.handleClearSessionsResult(std::nullopt);
  environment.pump();
  environment.advance(1000ms);
  environment.reader->finishRead();  // the next refresh asks again at once
  release.set_value();
  ASSERT_TRUE(environment.pumpUntil([&] { return model.captureSummary().jsonlBytes == 42; }));
  EXPECT_EQ(asked.load(), 2);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 5000u), 0) << "the size from before the clear never shows";
}

// A capture file the reader cannot read is told as the data folder's refusals are, in the window's
// language: once while it stays so (not at every tick, not again once dismissed), again when the
// reason changes or when it recurs after the file read again; words still up about it are taken back
// once it reads. A file not there (nothing captured yet, or cleared) is no fault.
TEST_F(NimbraAppModelRefreshTest, ACaptureFileThatCannotBeReadIsToldOnceAndTakenBackWhenItReads) {
  finishOpenPass();
  const auto file = environment.captureFile();
  const auto withError = [](CaptureFileReadError error) {
    CaptureEventReadResult result;
    result.readError = std::move(error);
    return result;
  };
  const auto noPermission = CaptureFileReadError::failed(file, EACCES);
  const auto theirs = CaptureFileReadError::refusedBecause(
      file, PathRefusal::because(PathRefusal::Reason::anotherUsersFile, file, EPERM, testing::kAnotherUser));
  const auto pipe = CaptureFileReadError::notRegular(file);
  const auto missing = CaptureFileReadError::failed(file, ENOENT);
  const auto words = [&](const CaptureFileReadError& error) {
    return QString::fromStdString(localizedFormat("无法读取抓包文件“%1$@”：%2$@。", PathRefusalText::displayedPath(file),
                                                  PathRefusalText::reason(error.refusal, file)));
  };
  int told = 0;
  QObject::connect(model.get(), &NimbraAppModel::alertMessageChanged, [&] {
    if (model->alertMessage()) ++told;
  });

  tick(withError(missing));
  EXPECT_FALSE(model->alertMessage()) << "no file yet";
  tick(withError(noPermission));
  EXPECT_EQ(model->alertMessage(), words(noPermission));
  tick(withError(noPermission));
  tick(withError(noPermission));
  EXPECT_EQ(told, 1) << "once, not at every tick";
  model->setAlertMessage(std::nullopt);  // dismissed
  tick(withError(noPermission));
  EXPECT_FALSE(model->alertMessage());

  tick(withError(theirs));
  EXPECT_EQ(model->alertMessage(), words(theirs)) << "a new reason is told";
  tick();
  EXPECT_FALSE(model->alertMessage()) << "taken back once the file reads";

  tick(withError(theirs));
  EXPECT_EQ(told, 3) << "told again after the file read in between";
  model->setAlertMessage(QStringLiteral("other words"));
  tick(withError(missing));
  EXPECT_EQ(model->alertMessage(), QStringLiteral("other words")) << "other words stay";

  setInterfaceLanguage("en");
  tick(withError(pipe));
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(model->alertMessage(), QString::fromStdString("The capture file " + PathRefusalText::displayedPath(file) +
                                                          " cannot be read: something other than a regular file (such "
                                                          "as a named pipe, a folder or a link) is in its place."));
}

// The capture file cannot be read while the setup guide is up, and reads again: its words go
// wherever they are by then, held behind the guide, let go by its closing but not shown yet, or
// shown after it; words held beside them about something else stay.
TEST(NimbraAppModelNotices, AReadErrorNoticeIsWithdrawnWhenTheFileReadsAgainWhereverItWaits) {
  enum class Where { heldBehindTheGuide, letGoButNotShownYet, shownAfterTheGuide };
  const struct {
    const char* what;
    Where where;
    bool otherWords;
  } cases[] = {
      {"held behind the guide", Where::heldBehindTheGuide, false},
      {"held behind the guide with other words", Where::heldBehindTheGuide, true},
      {"let go by the guide's closing", Where::letGoButNotShownYet, false},
      {"let go with other words", Where::letGoButNotShownYet, true},
      {"shown after the guide", Where::shownAfterTheGuide, false},
      {"shown after the guide with other words", Where::shownAfterTheGuide, true},
  };
  const QString otherWords = QString::fromStdString(ManagerError::proxyUnavailable().localizedDescription());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppModelTestEnvironment environment;
    auto model = environment.makeModel();
    model->start();
    environment.pump();
    environment.reader->finishRead();
    model->setProxySetupGuidePresented(true);
    if (c.otherWords) {
      model->toggleCapture();
      environment.tunnel->finishStart(captureTunnelError(ManagerError::proxyUnavailable()));
      environment.pump();
    }
    const auto file = environment.captureFile();
    CaptureEventReadResult unreadable;
    unreadable.readError = CaptureFileReadError::failed(file, EACCES);
    const QString readErrorWords =
        QString::fromStdString(localizedFormat("无法读取抓包文件“%1$@”：%2$@。", PathRefusalText::displayedPath(file),
                                               PathRefusalText::reason(unreadable.readError->refusal, file)));
    const QString heldWords = c.otherWords ? otherWords + QStringLiteral("\n\n") + readErrorWords : readErrorWords;
    environment.advance(1000ms);
    environment.reader->finishRead(unreadable);
    ASSERT_EQ(model->pendingProxySetupFollowupMessage(), heldWords);

    bool toldAfterItRead = false;
    bool fileReads = false;
    QObject::connect(model.get(), &NimbraAppModel::alertMessageChanged, [&] {
      if (fileReads && model->alertMessage() && model->alertMessage()->contains(readErrorWords)) toldAfterItRead = true;
    });
    const auto readAgain = [&] {
      fileReads = true;
      environment.advance(1000ms);
      environment.reader->finishRead();
    };
    switch (c.where) {
      case Where::heldBehindTheGuide:
        readAgain();
        model->dismissProxySetupGuide(true);
        break;
      case Where::letGoButNotShownYet:
        environment.advance(1000ms);  // a pass starts
        model->dismissProxySetupGuide(true);
        fileReads = true;
        environment.reader->finishRead();  // and reads, before the closing is over
        break;
      case Where::shownAfterTheGuide:
        model->dismissProxySetupGuide(true);
        environment.advance(NimbraAppModel::kProxySetupFollowupDelay);
        ASSERT_EQ(model->alertMessage(), heldWords);
        readAgain();
        break;
    }
    environment.advance(1000ms);
    environment.reader->finishRead();
    EXPECT_FALSE(toldAfterItRead) << "no notice about a file that reads";
    EXPECT_EQ(model->alertMessage(), c.otherWords ? std::optional<QString>(otherWords) : std::nullopt);
    EXPECT_FALSE(model->pendingProxySetupFollowupMessage());
  }
}

// "Not written yet" asks the user to point the desktop proxy here by hand: once both proxies point
// here, or capture stops, it is taken back, shown or held behind the setup guide.
TEST(NimbraAppModelNotices, TheDesktopProxyNoticeGoesOnceTheProxyPointsHereOrCaptureStops) {
  enum class Then { bothPointedHereByHand, onlyTheWebProxyPointedHere, captureStops };
  const struct {
    const char* what;
    Then then;
    bool behindTheGuide;
    bool withdrawn;
  } cases[] = {
      {"both pointed here", Then::bothPointedHereByHand, false, true},
      {"both pointed here, behind the guide", Then::bothPointedHereByHand, true, true},
      {"only the web proxy", Then::onlyTheWebProxyPointedHere, false, false},
      {"capture stops", Then::captureStops, false, true},
      {"capture stops, behind the guide", Then::captureStops, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppModelTestEnvironment environment;
    environment.tunnel->appliesDesktopProxy = false;
    auto model = environment.makeModel();
    model->start();
    environment.pump();
    environment.reader->finishRead();
    if (c.behindTheGuide) model->setProxySetupGuidePresented(true);
    model->toggleCapture();
    environment.tunnel->finishStart();
    environment.pump();
    const QString notWritten = qt::localized(
        "「自动配置系统代理」开关已开，但桌面代理设置尚未写入成功。\n\n"
        "请打开桌面的「设置 → 网络 → 网络代理」，选择「手动」，把 HTTP 和 HTTPS 代理都设为 127.0.0.1 和本地代理端口。");
    ASSERT_EQ(c.behindTheGuide ? model->pendingProxySetupFollowupMessage() : model->alertMessage(), notWritten);

    switch (c.then) {
      case Then::bothPointedHereByHand: environment.tunnel->pointDesktopProxyHere(true, true); break;
      case Then::onlyTheWebProxyPointedHere: environment.tunnel->pointDesktopProxyHere(true, false); break;
      case Then::captureStops:
        environment.tunnel->setStatus(TunnelManager::Status::disconnected);  // the engine stopped
        break;
    }
    environment.advance(1000ms);
    if (environment.reader->isReadInFlight()) environment.reader->finishRead();
    if (c.behindTheGuide) {
      EXPECT_FALSE(model->pendingProxySetupFollowupMessage());
      model->dismissProxySetupGuide(true);
      environment.advance(1000ms);
    }
    EXPECT_EQ(model->alertMessage(), c.withdrawn ? std::nullopt : std::optional<QString>(notWritten));
  }
}

TEST_F(NimbraAppModelRefreshTest, EveryValueOfAReadResultIsInPlaceBeforeAnyIsAnnounced) {
  finishOpenPass();
  startCapture();
  finishOpenPass();
  // What a view reads on each announcement: the list, the selection and the connection count.
  std::vector<std::tuple<std::size_t, std::string, std::size_t>> seen;
  QObject::connect(model.get(), &NimbraAppModel::changed, [&] {
    seen.emplace_back(model->sessions().size(), model->selectedSessionID().value_or(""),
                      model->retainedCaptureStatistics().connectionIDs.size());
  });
  environment.advance(1500ms);
  seen.clear();
  auto result = trafficResult(10, 20);
  result.statistics.connectionIDs = {"A", "B"};
  result.sessions = sessionsNamed({"B", "A"});
  result.sessionRevision = 1;
  result.protocolDistribution = CaptureProtocolDistribution{2, 0, 0, 0};
  result.summary.jsonlBytes = 4096;
  environment.reader->finishRead(result);
  ASSERT_GE(seen.size(), 5u) << "list, selection, mix, counts, summary and a rate sample";
  for (const auto& values : seen) EXPECT_EQ(values, std::make_tuple(2u, std::string("B"), 2u));

  // Counts that change alone are announced too, so the status bar follows the last pass.
  seen.clear();
  int statisticsAnnouncements = 0;
  QObject::connect(model.get(), &NimbraAppModel::retainedCaptureStatisticsChanged, [&] { ++statisticsAnnouncements; });
  model->setSelectedSection(NimbraSection::rules);
  finishOpenPass();
  seen.clear();
  environment.advance(1000ms);
  auto alone = trafficResult(1, 1);
  alone.statistics.connectionIDs = {"C"};
  alone.sessionRevision = 1;
  environment.reader->finishRead(alone);
  EXPECT_EQ(statisticsAnnouncements, 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(std::get<2>(seen.back()), 3u);

  // So is a clear: nothing redraws with the old counts beside the emptied list.
  seen.clear();
  model->handleClearSessionsResult(std::nullopt);
  environment.pump();
  ASSERT_FALSE(seen.empty());
  for (const auto& values : seen) EXPECT_EQ(values, std::make_tuple(0u, std::string(), 0u));
}

TEST_F(NimbraAppModelRefreshTest, AListTheReaderHoldsComesWhenTheIntervalAllowsRatherThanAtTheNextTick) {
  CaptureEventReadResult first;
  first.sessions = sessionsNamed({"A"});
  first.sessionRevision = 1;
  environment.reader->finishRead(first);  // the list of the start
  environment.advance(1000ms);
  CaptureEventReadResult newer;
  newer.sessionRevision = 2;  // the reader has more than the list shows, but the interval is not over
  environment.reader->finishRead(newer);
  EXPECT_FALSE(environment.reader->isReadInFlight());
  environment.advance(499ms);
  EXPECT_FALSE(environment.reader->isReadInFlight());
  environment.advance(1ms);
  ASSERT_TRUE(environment.reader->isReadInFlight()) << "1.5 s after the last list, not with the tick at 2 s";
  EXPECT_TRUE(environment.reader->requests.back().includeSessions);
  CaptureEventReadResult listed;
  listed.sessions = sessionsNamed({"B", "A"});
  listed.sessionRevision = 2;
  environment.reader->finishRead(listed);
  environment.advance(500ms);
  EXPECT_EQ(environment.reader->requests.size(), 4u) << "then the ticks go on as before";
  EXPECT_FALSE(environment.reader->requests.back().includeSessions);
}

TEST_F(NimbraAppModelRefreshTest, WhileCatchingUpTheListWaitsForTheEndOfTheFileAtMostOneIntervalMore) {
  ASSERT_TRUE(environment.reader->requests.back().deferSessionsWhileBehind);
  CaptureEventReadResult behind;
  behind.moreToRead = true;
  behind.sessionsDeferred = true;
  environment.reader->finishRead(behind);
  ASSERT_TRUE(environment.reader->isReadInFlight()) << "the next pass starts at once";
  EXPECT_TRUE(environment.reader->requests.back().includeSessions) << "the list is still due";
  EXPECT_TRUE(environment.reader->requests.back().deferSessionsWhileBehind);

  environment.advance(1600ms);  // a long file: the ticks on the way find a pass running
  environment.reader->finishRead(behind);
  ASSERT_TRUE(environment.reader->isReadInFlight());
  EXPECT_TRUE(environment.reader->requests.back().includeSessions);
  EXPECT_FALSE(environment.reader->requests.back().deferSessionsWhileBehind) << "its progress shows now";
  EXPECT_EQ(environment.reader->requests.size(), 3u);
  EXPECT_EQ(environment.reader->skipped, 1);
}

TEST_F(NimbraAppModelRefreshTest, AReplacedFileTakesTheCountsOfTheOldOneAlong) {
  startCapture();
  tick(trafficResult(5'000, 7'000));
  auto more = trafficResult(1, 1);
  more.statistics.connectionIDs = {"C1", "C2", "C3"};
  tick(more);
  ASSERT_EQ(model->retainedCaptureStatistics().connectionIDs.size(), 3u);
  const auto samples = model->trafficSamples().size();

  std::vector<std::string> order;
  QObject::connect(model.get(), &NimbraAppModel::captureFileReplaced, [&] { order.push_back("replaced"); });
  QObject::connect(model.get(), &NimbraAppModel::sessionsChanged, [&] { order.push_back("sessions"); });
  auto replaced = trafficResult(900'000, 900'000, 1'000);  // the new file is older than the cutoff
  replaced.fileReplaced = true;
  replaced.statistics.connectionIDs = {"N1", "N2"};
  replaced.sessions = sessionsNamed({"N2", "N1"});
  replaced.sessionRevision = 5;
  tick(replaced);
  EXPECT_EQ(order, (std::vector<std::string>{"replaced", "sessions"}));
  const auto& totals = model->retainedCaptureStatistics();
  EXPECT_EQ(totals.connectionIDs, (std::unordered_set<std::string>{"N1", "N2"}));
  EXPECT_EQ(totals.uploadBytes, 900'000);
  EXPECT_EQ(model->selectedSessionID(), "N2");
  ASSERT_EQ(model->trafficSamples().size(), samples + 1);
  const double before = model->trafficSamples()[samples - 1].uploadRate;
  ASSERT_GT(before, 0);
  EXPECT_NEAR(model->trafficSamples().back().uploadRate, before * std::exp(-1 / 1.8), 1e-6)
      << "what the new file held is not shown as traffic";

  model->waitForStatisticsPersistence();
  UserDefaults stored(environment.statisticsFile);
  EXPECT_EQ(NimbraAppModel::loadCaptureStatistics(stored)->connectionIDs.size(), 2u) << "stored at once";
  tick();
  EXPECT_EQ(environment.reader->requests.back().statisticsCutoff, 0) << "the new file is counted whole";
}

// The real reader, watched: how many passes were handed out and not yet answered (a pass counts
// until its result reaches the model), and a way to hold one result back.
class WatchedReader final : public CaptureFileReader {
 public:
  explicit WatchedReader(MainThreadExecutor& mainThread) : reader_(mainThread) {}

  bool scheduleReadIfIdle(CaptureEventReadRequest request, Completion completion) override {
    const bool scheduled = reader_.scheduleReadIfIdle(request, [this, completion](CaptureEventReadResult result) {
      --open;
      if (++received == heldResult) {
        held = [completion, result = std::move(result)]() mutable { completion(std::move(result)); };
        return;
      }
      completion(std::move(result));
      ++answered;
    });
    if (scheduled) {
      mostOpen = std::max(mostOpen, ++open);
      requests.push_back(std::move(request));
    }
    return scheduled;
  }
  void reset() override { reader_.reset(); }
  void setDroppedEventsProvider(DroppedEventsProvider provider) override {
    reader_.setDroppedEventsProvider(std::move(provider));
  }
  void setTruncationSequenceProvider(TruncationSequenceProvider provider) override {
    reader_.setTruncationSequenceProvider(std::move(provider));
  }

  std::vector<CaptureEventReadRequest> requests;
  int open = 0;
  int mostOpen = 0;
  int received = 0;
  int answered = 0;
  int heldResult = 0;  // the number of the result to keep from the model (1: the first), until `held()`
  std::function<void()> held;

 private:
  EventReaderCaptureFileReader reader_;
};

// A capture file of ten full reads and a little more: 400 connections whose events go on to its
// end, and ten more that only the last read finds, so that a count one pass behind is a wrong count.
constexpr std::size_t kConnectionsOfTenPasses = 410;

void writeTenPassesOfCapture(const std::filesystem::path& file) {
  std::string lines;
  const std::size_t fullPasses = 10 * CaptureEventReader::kMaximumReadBytes;
  std::uint64_t late = 400;
  for (std::uint64_t n = 0; lines.size() < fullPasses + 100'000; ++n) {
    const bool lateOne = lines.size() > fullPasses && n % 2 == 0 && late < kConnectionsOfTenPasses;
    testing::CaptureLine line;
    line.connectionID = testing::testConnectionID(lateOne ? late++ : n % 400);
    line.timestamp = 1'800'000'000.0 + static_cast<double>(n) / 1000;
    line.payload = std::string(3000, static_cast<char>('a' + n % 26));
    lines += line.text();
  }
  testing::appendToFile(file, lines);
}

class CatchUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTenPassesOfCapture(environment.captureFile());
    auto dependencies = environment.dependencies();
    dependencies.reader = reader;
    model = std::make_unique<NimbraAppModel>(std::move(dependencies));
    // What the status bar shows: the count of connections as it reads it on every announcement.
    QObject::connect(model.get(), &NimbraAppModel::changed,
                     [this] { statusBarCount = model->retainedCaptureStatistics().connectionIDs.size(); });
    QObject::connect(model.get(), &NimbraAppModel::sessionsChanged, [this] { ++lists; });
  }

  AppModelTestEnvironment environment;
  std::shared_ptr<WatchedReader> reader = std::make_shared<WatchedReader>(*environment.mainThread);
  std::unique_ptr<NimbraAppModel> model;
  std::size_t statusBarCount = 0;
  int lists = 0;
};

TEST_F(CatchUpTest, AFileOfTenFullReadsIsReadToItsEndWithoutWaitingForTicksOnePassAtATime) {
  const auto started = environment.scheduler->now();
  model->start();
  ASSERT_TRUE(environment.pumpUntil([&] { return model->sessions().size() == kConnectionsOfTenPasses; }, 60s))
      << model->sessions().size() << " sessions listed after " << reader->answered << " passes";
  environment.pumpUntil([] { return false; }, 100ms);

  EXPECT_EQ(environment.scheduler->now(), started) << "no tick was needed";
  EXPECT_EQ(reader->requests.size(), 11u) << "ten full passes and the one that found the end";
  EXPECT_EQ(reader->mostOpen, 1) << "each pass starts once the one before is answered";
  EXPECT_EQ(lists, 1) << "the list waits for the end of the file instead of showing a point on the way";
  EXPECT_EQ(statusBarCount, model->sessions().size()) << "the status bar agrees with the list";
  EXPECT_EQ(model->protocolDistribution().tcp, kConnectionsOfTenPasses);

  // Caught up, the reader goes back to one pass a tick.
  environment.advance(1000ms);
  environment.pumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(reader->requests.size(), 12u);
}

TEST_F(CatchUpTest, AClearWhileCatchingUpPublishesNothingOfTheClearedFile) {
  reader->heldResult = 5;
  model->start();
  ASSERT_TRUE(environment.pumpUntil([&] { return static_cast<bool>(reader->held); }, 60s));
  ASSERT_EQ(reader->answered, 4);
  ASSERT_GT(statusBarCount, 0u);

  model->clearCapturedData();
  // The engine empties the file in place, as its writer does.
  environment.tunnel->truncationSequence += 1;
  std::filesystem::resize_file(environment.captureFile(), 0);
  environment.tunnel->truncationSequence += 1;
  environment.tunnel->clears.at(0)(std::nullopt);
  environment.pump();
  EXPECT_EQ(statusBarCount, 0u);

  int announcements = 0;
  QObject::connect(model.get(), &NimbraAppModel::changed, [&] { ++announcements; });
  const auto handedOut = reader->requests.size();
  reader->held();
  environment.pumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(announcements, 0) << "the held pass read the cleared file";
  EXPECT_EQ(reader->requests.size(), handedOut) << "nor does the cleared file's catch-up go on";

  for (int i = 0; i < 3; ++i) {
    environment.advance(1000ms);
    environment.pumpUntil([] { return false; }, 50ms);
  }
  EXPECT_TRUE(model->sessions().empty());
  EXPECT_TRUE(model->retainedCaptureStatistics().connectionIDs.empty());
  EXPECT_EQ(model->protocolDistribution(), CaptureProtocolDistribution{});
  EXPECT_EQ(statusBarCount, 0u);
}

TEST_F(NimbraAppModelRefreshTest, WithoutADataFolderOnlyTheProxyFlagsAndTheClockAreRefreshed) {
  finishOpenPass();
  environment.tunnel->folder.reset();
  environment.tunnel->pointDesktopProxyHere(true, true);
  environment.advance(1000ms);
  EXPECT_FALSE(environment.reader->isReadInFlight());
  EXPECT_TRUE(model->isHTTPProxyActive());
}

}  // namespace
}  // namespace nimbra
