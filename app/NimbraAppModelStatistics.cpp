// The retained statistics: written at most every few seconds while events arrive, and at once
// when capture stops or the captured data is cleared.
#include <future>

#include "app/NimbraAppModel.h"
#include "platform/UserDefaults.h"
#include "records/EventReaderQueue.h"

namespace nimbra {

std::optional<RetainedCaptureStatistics> NimbraAppModel::loadCaptureStatistics(UserDefaults& store) {
  const auto data = store.dataValue(kCaptureStatisticsKey);
  if (!data) return std::nullopt;
  return RetainedCaptureStatistics::decodeJson(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

void NimbraAppModel::scheduleStatisticsPersistence(bool immediately) {
  if (immediately) {
    // A pending delayed write finds its identifier changed and does nothing.
    ++statisticsPersistenceScheduleID_;
    isStatisticsPersistenceScheduled_ = false;
    persistCaptureStatistics(retainedCaptureStatistics_);
    return;
  }
  if (isStatisticsPersistenceScheduled_) return;
  isStatisticsPersistenceScheduled_ = true;
  const auto scheduleID = ++statisticsPersistenceScheduleID_;
  dependencies_.scheduler->schedule(kStatisticsPersistenceDelay, this, [this, scheduleID] {
    if (statisticsPersistenceScheduleID_ != scheduleID) return;
    isStatisticsPersistenceScheduled_ = false;
    persistCaptureStatistics(retainedCaptureStatistics_);
  });
}

// Encoded here, stored on the persistence queue in the order asked for. The store replaces its
// file atomically, so a crash mid-write leaves the previous totals.
void NimbraAppModel::persistCaptureStatistics(const RetainedCaptureStatistics& statistics) {
  const std::string json = statistics.encodeJson();
  DefaultsData data(json.begin(), json.end());
  statisticsPersistenceQueue_->async([store = statisticsStore_.get(), data = std::move(data)]() mutable {
    store->set(kCaptureStatisticsKey, std::move(data));
  });
}

void NimbraAppModel::waitForStatisticsPersistence() {
  std::promise<void> done;
  auto written = done.get_future();
  statisticsPersistenceQueue_->async([&done] { done.set_value(); });
  written.wait();
}

}  // namespace nimbra
