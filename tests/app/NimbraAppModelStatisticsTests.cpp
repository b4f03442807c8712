#include <gtest/gtest.h>

#include <filesystem>

#include "app/NimbraAppModel.h"
#include "engine/PathRefusalText.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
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

}  // namespace
}  // namespace nimbra
