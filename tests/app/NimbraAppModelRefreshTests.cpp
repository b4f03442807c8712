#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>

#include "app/NimbraAppModel.h"
#include "tests/support/CaptureLineBuilder.h"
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
  EXPECT_DOUBLE_EQ(environment.reader->requests.back().statisticsCutoff, clearedAt);
  EXPECT_EQ(environment.reader->requests.back().knownSessionRevision, 0u);
}

TEST_F(NimbraAppModelRefreshTest, AFailedClearShowsItsMessageAndKeepsTheData) {
  CaptureEventReadResult first;
  first.sessions = sessionsNamed({"A"});
  environment.reader->finishRead(first);
  model->clearCapturedData();
  environment.tunnel->clears[0](TunnelError(ManagerError::proxyUnavailable()));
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
