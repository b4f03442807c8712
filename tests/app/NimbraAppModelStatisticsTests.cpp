#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/NimbraAppModel.h"
#include "engine/PathRefusalText.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/CaptureFileLines.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra {
namespace {

using test::AppModelTestEnvironment;
using namespace std::chrono_literals;

CaptureEventReadResult countedEvent(const std::string& connection, std::int64_t bytes, double timestamp) {
  CaptureEventReadResult result;
  result.eventCount = 1;
  result.statistics.eventCount = 1;
  result.statistics.connectionIDs = {connection};
  result.statistics.uploadBytes = bytes;
  result.statistics.lastEventTimestamp = timestamp;
  return result;
}

class NimbraAppModelStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = environment.makeModel();
    model->start();
    environment.pump();
  }
  // The totals as the statistics file holds them now.
  std::optional<RetainedCaptureStatistics> stored() {
    model->waitForStatisticsPersistence();
    UserDefaults store(environment.statisticsFile);
    return NimbraAppModel::loadCaptureStatistics(store);
  }
  void tick(CaptureEventReadResult result = {}) {
    environment.advance(1000ms);
    environment.reader->finishRead(std::move(result));
  }

  AppModelTestEnvironment environment;
  std::unique_ptr<NimbraAppModel> model;
};

TEST(RetainedCaptureStatisticsRecord, RoundTripsAndRejectsARecordWithoutAllFiveKeys) {
  RetainedCaptureStatistics statistics;
  statistics.connectionIDs = {"A", "B"};
  statistics.eventCount = 3;
  statistics.uploadBytes = 10;
  statistics.downloadBytes = 20;
  statistics.lastEventTimestamp = 1'700'000'000.5;
  EXPECT_EQ(RetainedCaptureStatistics::decodeJson(statistics.encodeJson()), statistics);
  EXPECT_FALSE(RetainedCaptureStatistics::decodeJson(
      R"({"connectionIDs":[],"eventCount":1,"uploadBytes":2,"downloadBytes":3})"));
  EXPECT_FALSE(RetainedCaptureStatistics::decodeJson(
      R"({"connectionIDs":[1],"eventCount":1,"uploadBytes":2,"downloadBytes":3,"lastEventTimestamp":4})"));
  EXPECT_TRUE(RetainedCaptureStatistics::decodeJson(
      R"({"connectionIDs":[],"eventCount":1,"uploadBytes":2,"downloadBytes":3,"lastEventTimestamp":4,"extra":true})"));
}

TEST_F(NimbraAppModelStatisticsTest, ChangesAreWrittenOnceFiveSecondsAfterTheFirst) {
  environment.reader->finishRead(countedEvent("A", 100, 1000));
  tick(countedEvent("B", 100, 1001));  // within the five seconds: no second timer
  environment.advance(3900ms);
  // The first status at start (stopped) stored the empty totals; the change waits.
  EXPECT_EQ(stored().value_or(RetainedCaptureStatistics{}).eventCount, 0);
  environment.advance(100ms);
  const auto written = stored();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->eventCount, 2);
  EXPECT_EQ(written->connectionIDs.size(), 2u);
  EXPECT_EQ(written->uploadBytes, 200);
  EXPECT_DOUBLE_EQ(written->lastEventTimestamp, 1001);
}

TEST_F(NimbraAppModelStatisticsTest, StoppingWritesAtOnceAndTheArmedWriteThenDoesNothing) {
  model->toggleCapture();
  environment.tunnel->finishStart();
  environment.pump();
  environment.reader->finishRead(countedEvent("A", 100, 1000));
  environment.advance(2000ms);
  model->toggleCapture();
  // The stop's own status change also writes at once; let it land before watching the file.
  environment.pump();
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->eventCount, 1);

  std::filesystem::remove(environment.statisticsFile);
  environment.advance(4000ms);
  model->waitForStatisticsPersistence();
  EXPECT_FALSE(std::filesystem::exists(environment.statisticsFile)) << "the timer armed before the stop was cancelled";
}

TEST_F(NimbraAppModelStatisticsTest, APassWithLinesButNoCountedEventKeepsTheTotalsAndStillArmsTheWrite) {
  CaptureEventReadResult result;
  result.eventCount = 4;  // every event older than the cutoff
  environment.reader->finishRead(result);
  model->waitForStatisticsPersistence();
  std::filesystem::remove(environment.statisticsFile);
  environment.advance(5000ms);
  const auto written = stored();
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, RetainedCaptureStatistics{});
}

TEST_F(NimbraAppModelStatisticsTest, ClearingStoresEmptyTotalsAtOnceWithTheClearingTime) {
  environment.reader->finishRead(countedEvent("A", 100, 1000));
  model->handleClearSessionsResult(std::nullopt);
  environment.pump();
  const auto written = stored();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->eventCount, 0);
  EXPECT_TRUE(written->connectionIDs.empty());
  EXPECT_DOUBLE_EQ(written->lastEventTimestamp, environment.scheduler->nowSeconds());
}

TEST_F(NimbraAppModelStatisticsTest, AStoredRecordThatDoesNotDecodeReadsAsEmpty) {
  {
    UserDefaults store(environment.statisticsFile);
    const std::string damaged = R"({"connectionIDs":["A"],"eventCount":1,"uploadBytes":1,"downloadBytes":1})";
    store.set(NimbraAppModel::kCaptureStatisticsKey, DefaultsData(damaged.begin(), damaged.end()));
  }
  const auto relaunched = environment.makeModel();
  EXPECT_EQ(relaunched->retainedCaptureStatistics(), RetainedCaptureStatistics{});
}

// Totals the model cannot read are not taken for none without a word: the window says which file
// and why, and the totals are counted again from the whole capture file. Run as an ordinary user,
// whom permissions stop.
TEST(NimbraAppModelStatisticsFile, TotalsThatCannotBeReadAreToldAndCountedAgainFromTheCaptureFile) {
  AppModelTestEnvironment environment;
  RetainedCaptureStatistics kept;
  kept.eventCount = 5;
  kept.lastEventTimestamp = 1'700'000'000;
  {
    UserDefaults store(environment.statisticsFile);
    const std::string json = kept.encodeJson();
    store.set(NimbraAppModel::kCaptureStatisticsKey, DefaultsData(json.begin(), json.end()));
  }
  std::filesystem::permissions(environment.statisticsFile, std::filesystem::perms::none);
  testing::AsOrdinaryUser user({environment.statisticsFolder.path()});
  auto model = environment.makeModel();
  EXPECT_EQ(model->alertMessage(),
            QString::fromStdString(localizedFormat("流量统计文件“%1$@”无法读取（%2$@），所以这次的流量统计从抓包文件重新算起。",
                                                   PathRefusalText::displayedPath(environment.statisticsFile),
                                                   localized("没有读取它的权限"))));
  model->start();
  environment.pump();
  ASSERT_FALSE(environment.reader->requests.empty());
  EXPECT_EQ(environment.reader->requests.front().statisticsCutoff, 0) << "every event of the capture file counts";
  model.reset();
}

// The whole road with the real reader and a real capture file: after a relaunch the events the
// stored totals already hold are not counted again, later ones are.
TEST(NimbraAppModelRelaunch, EventsUpToTheStoredTimestampAreNotCountedAgain) {
  AppModelTestEnvironment environment;
  auto useRealReader = [&] {
    auto dependencies = environment.dependencies();
    dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*environment.mainThread);
    return std::make_unique<NimbraAppModel>(std::move(dependencies));
  };
  auto line = [](std::uint64_t connection, double timestamp, std::string payload) {
    testing::CaptureLine event;
    event.connectionID = testing::testConnectionID(connection);
    event.timestamp = timestamp;
    event.payload = std::move(payload);
    return event.text();
  };
  testing::replaceFile(environment.captureFile(), line(1, 1000, "aaaa") + line(2, 2000, "bbbbbb"));

  auto model = useRealReader();
  model->start();
  ASSERT_TRUE(environment.pumpUntil([&] { return model->retainedCaptureStatistics().eventCount == 2; }));
  environment.advance(5000ms);
  model->waitForStatisticsPersistence();
  model.reset();

  testing::appendToFile(environment.captureFile(), line(3, 2000, "cc") + line(4, 3000, "ddddddddd"));
  auto relaunched = useRealReader();
  EXPECT_DOUBLE_EQ(relaunched->retainedCaptureStatistics().lastEventTimestamp, 2000);
  relaunched->start();
  ASSERT_TRUE(environment.pumpUntil([&] { return relaunched->retainedCaptureStatistics().eventCount == 3; }));
  environment.pumpUntil([] { return false; }, 300ms);
  const auto& totals = relaunched->retainedCaptureStatistics();
  EXPECT_EQ(totals.eventCount, 3);
  EXPECT_EQ(totals.uploadBytes, 4 + 6 + 9);
  EXPECT_EQ(totals.connectionIDs.size(), 3u);
  EXPECT_DOUBLE_EQ(totals.lastEventTimestamp, 3000);
}


// The real reader, whose results the test may hold on the main thread and let through later, so
// that a pass reading the emptied file can answer before the clear's answer or after it.
class HeldResultsReader final : public CaptureFileReader {
 public:
  explicit HeldResultsReader(MainThreadExecutor& mainThread) : reader_(mainThread) {}

  bool scheduleReadIfIdle(CaptureEventReadRequest request, Completion completion) override {
    const bool scheduled = reader_.scheduleReadIfIdle(
        std::move(request), [this, completion = std::move(completion)](CaptureEventReadResult result) {
          --open_;
          if (holding) {
            held_.push_back([completion, result = std::move(result)]() mutable { completion(std::move(result)); });
            return;
          }
          completion(std::move(result));
        });
    if (scheduled) ++open_;
    return scheduled;
  }
  void reset() override { reader_.reset(); }
  void setDroppedEventsProvider(DroppedEventsProvider provider) override {
    reader_.setDroppedEventsProvider(std::move(provider));
  }
  void setTruncationSequenceProvider(TruncationSequenceProvider provider) override {
    reader_.setTruncationSequenceProvider(std::move(provider));
  }

  // No pass is running or waiting to hand its result back.
  bool idle() const { return open_ == 0; }
  // Hands the held results back in the order their passes ended, and holds no more.
  void letThrough() {
    holding = false;
    for (auto& deliver : std::exchange(held_, {})) deliver();
  }

  bool holding = false;

 private:
  EventReaderCaptureFileReader reader_;
  int open_ = 0;  // main thread only
  std::vector<std::function<void()>> held_;
};

// 清空 while traffic flows: the engine empties the file and its writer goes on before the answer
// reaches the window. Whatever the order of that answer and of the passes that read the emptied
// file, once the traffic stops the counts the dashboard and the status bar show are the file's,
// and the session list's.
TEST(NimbraAppModelClear, OnceTrafficStopsTheCountsAreThoseOfTheFileWhateverRacedTheClear) {
  enum class Pass { none, answeredBeforeTheClear, answeringAfterTheClear };
  const struct {
    const char* what;
    Pass pass;  // one reading the emptied file before the clear's answer came
  } cases[] = {
      {"no pass read the emptied file before the answer", Pass::none},
      {"a pass read it and answered first", Pass::answeredBeforeTheClear},
      {"a pass read it and answers after the clear", Pass::answeringAfterTheClear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppModelTestEnvironment environment;
    auto reader = std::make_shared<HeldResultsReader>(*environment.mainThread);
    auto dependencies = environment.dependencies();
    dependencies.reader = reader;
    auto model = std::make_unique<NimbraAppModel>(std::move(dependencies));
    auto& scheduler = *environment.scheduler;
    const auto file = environment.captureFile();
    // Written now, as the engine stamps its events.
    const auto event = [&](std::uint64_t connection, std::string payload) {
      testing::CaptureLine line;
      line.connectionID = testing::testConnectionID(connection);
      line.timestamp = scheduler.nowSeconds();
      line.payload = std::move(payload);
      return line.text();
    };
    // One second, and every pass it starts to its end.
    const auto second = [&] {
      scheduler.advance(1000ms);
      ASSERT_TRUE(environment.pumpUntil([&] { return reader->idle(); }));
    };

    testing::replaceFile(file, event(1, "aaaa") + event(2, "bb"));
    model->start();
    for (int i = 0; i < 3; ++i) second();
    ASSERT_EQ(model->sessions().size(), 2u);
    ASSERT_EQ(model->retainedCaptureStatistics().connectionIDs.size(), 2u);

    model->clearCapturedData();
    ASSERT_EQ(environment.tunnel->clears.size(), 1u);
    // The writer empties its file in place and goes on writing.
    ++environment.tunnel->truncationSequence;
    testing::replaceFile(file, "");
    ++environment.tunnel->truncationSequence;
    testing::appendToFile(file, event(3, "ccc") + event(4, "dddd"));
    if (c.pass != Pass::none) {
      reader->holding = c.pass == Pass::answeringAfterTheClear;
      second();
    }
    scheduler.advance(300ms);
    environment.tunnel->clears[0](std::nullopt);  // the answer, late
    environment.pump();
    reader->letThrough();
    scheduler.advance(200ms);
    testing::appendToFile(file, event(3, "e") + event(5, "ffffff"));
    for (int i = 0; i < 4; ++i) second();

    std::unordered_set<std::string> connections;
    std::int64_t events = 0;
    for (const auto& record : testing::captureFileRecords(file)) {
      connections.insert(record.at("connectionID").get<std::string>());
      ++events;
    }
    ASSERT_EQ(connections.size(), 3u);
    const auto& totals = model->retainedCaptureStatistics();
    EXPECT_EQ(totals.connectionIDs, connections);
    EXPECT_EQ(totals.eventCount, events);
    EXPECT_EQ(totals.uploadBytes, 3 + 4 + 1 + 6);
    EXPECT_EQ(model->sessions().size(), connections.size());
  }
}

}  // namespace
}  // namespace nimbra
