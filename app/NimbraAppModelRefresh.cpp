// The once-a-second refresh: one read pass of the capture file, the session list, the protocol
// mix, the live rates and the capture file's size.
#include <cmath>

#include "app/NimbraAppModel.h"
#include "platform/Uuid.h"
#include "records/EventReaderQueue.h"

namespace nimbra {
namespace {

double secondsBetween(Scheduler::Clock::time_point from, Scheduler::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

Date dateOf(Scheduler::Clock::time_point time) {
  return std::chrono::time_point_cast<std::chrono::duration<double>>(time);
}

}  // namespace

void NimbraAppModel::startPollingTimer() {
  const auto generation = ++pollingGeneration_;
  schedulePollingTick(generation);
  reloadCaptureFile();
}

void NimbraAppModel::schedulePollingTick(std::uint64_t generation) {
  dependencies_.scheduler->schedule(kRefreshInterval, this, [this, generation] {
    if (generation != pollingGeneration_) return;
    schedulePollingTick(generation);
    reloadCaptureFile();
  });
}

std::optional<std::filesystem::path> NimbraAppModel::captureFileLocation() const {
  const auto folder = dependencies_.tunnel->dataFolder();
  if (!folder) return std::nullopt;
  return *folder / TunnelManager::kCaptureFileName;
}

void NimbraAppModel::reloadCaptureFile() {
  refreshSystemProxyStatus();

  if (captureStartedAt_ && isCaptureRunning() && selectedSection_ == NimbraSection::capture) {
    const double elapsed = secondsBetween(*captureStartedAt_, now());
    if (std::floor(elapsed) != std::floor(elapsedSeconds_)) {
      publish(elapsedSeconds_, elapsed, &NimbraAppModel::elapsedSecondsChanged);
    }
  }

  const auto location = captureFileLocation();
  if (!location) return;

  const auto generation = captureReadGeneration_;
  const auto started = now();
  const bool includeSessions = started - lastSessionSnapshotRequestDate_ >= kSessionListInterval;

  CaptureEventReadRequest request;
  request.fileURL = *location;
  request.includeSessions = includeSessions;
  request.knownSessionRevision = publishedSessionRevision_;
  request.statisticsCutoff = restoredCaptureStatisticsCutoff_;
  std::weak_ptr<NimbraAppModel*> weak = self_;
  const bool scheduled = dependencies_.reader->scheduleReadIfIdle(
      std::move(request), [weak, generation](CaptureEventReadResult result) {
        const auto self = weak.lock();
        // A clear since the pass began makes its result describe data that is gone.
        if (!self || (*self)->captureReadGeneration_ != generation) return;
        (*self)->applyReadResult(std::move(result));
      });
  // A pass still running skips this tick rather than queueing behind it.
  if (!scheduled) return;
  if (includeSessions) lastSessionSnapshotRequestDate_ = started;
}

void NimbraAppModel::applyReadResult(CaptureEventReadResult result) {
  if (result.sessions) {
    publishedSessionRevision_ = result.sessionRevision;
    publish(sessions_, std::move(*result.sessions), &NimbraAppModel::sessionsChanged);
    bool selectionListed = false;
    if (selectedSessionID_) {
      for (const auto& session : sessions_) {
        if (session.id == *selectedSessionID_) {
          selectionListed = true;
          break;
        }
      }
    }
    if (!selectionListed) {
      setSelectedSessionID(sessions_.empty() ? std::nullopt : std::optional<std::string>(sessions_.front().id));
    }
  }

  if (result.protocolDistribution && *result.protocolDistribution != protocolDistribution_) {
    publish(protocolDistribution_, *result.protocolDistribution, &NimbraAppModel::protocolDistributionChanged);
  }

  retainedCaptureStatistics_.merge(result.statistics);
  applySummaryUpdate(result.summary);
  // The summary record only knows the count at the writer's start; the running writer knows it
  // now.
  if (result.writerDroppedEvents && isCaptureRunning() && *result.writerDroppedEvents != captureSummary_.droppedEvents) {
    auto summary = captureSummary_;
    summary.droppedEvents = *result.writerDroppedEvents;
    publish(captureSummary_, summary, &NimbraAppModel::captureSummaryChanged);
  }

  if (result.eventCount >= 1) scheduleStatisticsPersistence(false);
  updateTrafficRates();
  refreshCaptureFileSize();
}

void NimbraAppModel::applySummaryUpdate(const CaptureSummaryUpdate& update) {
  if (!update.jsonlBytes && !update.pcapBytes && !update.droppedEvents) return;
  auto summary = captureSummary_;
  if (update.jsonlBytes && !hasReadCaptureFileSize_) summary.jsonlBytes = *update.jsonlBytes;
  if (update.droppedEvents) summary.droppedEvents = *update.droppedEvents;
  if (summary.jsonlBytes != captureSummary_.jsonlBytes || summary.droppedEvents != captureSummary_.droppedEvents) {
    publish(captureSummary_, summary, &NimbraAppModel::captureSummaryChanged);
  }
}

void NimbraAppModel::updateTrafficRates() {
  const auto current = now();
  const auto& totals = retainedCaptureStatistics_;
  if (isCaptureRunning() && selectedSection_ == NimbraSection::capture) {
    const double dt = secondsBetween(lastTrafficDate_, current);
    if (dt < std::chrono::duration<double>(kMinimumRateInterval).count()) return;
    const auto up = std::max<std::int64_t>(0, totals.uploadBytes - previousUploadBytes_);
    const auto down = std::max<std::int64_t>(0, totals.downloadBytes - previousDownloadBytes_);
    const double alpha = 1 - std::exp(-dt / kRateSmoothingSeconds);
    smoothedUploadRate_ += alpha * (static_cast<double>(up) / dt - smoothedUploadRate_);
    smoothedDownloadRate_ += alpha * (static_cast<double>(down) / dt - smoothedDownloadRate_);

    auto samples = trafficSamples_;
    samples.push_back(TrafficSample{makeUuidString(), dateOf(current), smoothedUploadRate_, smoothedDownloadRate_});
    if (samples.size() > kMaximumTrafficSamples) {
      samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(kMaximumTrafficSamples));
    }
    publish(trafficSamples_, std::move(samples), &NimbraAppModel::trafficSamplesChanged);
  } else if (!isCaptureRunning()) {
    // After a stop the smoothing starts again from zero; the chart keeps its points.
    smoothedUploadRate_ = 0;
    smoothedDownloadRate_ = 0;
  }
  previousUploadBytes_ = totals.uploadBytes;
  previousDownloadBytes_ = totals.downloadBytes;
  lastTrafficDate_ = current;
}

void NimbraAppModel::refreshCaptureFileSize() {
  if (fileSizeReadInFlight_) return;
  const auto current = now();
  if (current - lastFileSizeReadDate_ < kMinimumFileSizeInterval) return;
  const auto location = captureFileLocation();
  if (!location) return;

  fileSizeReadInFlight_ = true;
  lastFileSizeReadDate_ = current;
  const auto generation = captureReadGeneration_;
  fileMetadataQueue_->async([location = *location, back = handle(), generation,
                             readSize = dependencies_.captureFileSize] {
    const auto size = readSize(location);
    back.post([size, generation](NimbraAppModel& model) {
      // A query from before a clear neither publishes nor ends the queries that came after it.
      if (model.captureReadGeneration_ != generation) return;
      model.fileSizeReadInFlight_ = false;
      // A missing file keeps the last size until the file exists again.
      if (!size) return;
      model.hasReadCaptureFileSize_ = true;
      if (*size == model.captureSummary_.jsonlBytes) return;
      auto summary = model.captureSummary_;
      summary.jsonlBytes = *size;
      model.publish(model.captureSummary_, summary, &NimbraAppModel::captureSummaryChanged);
    });
  });
}

}  // namespace nimbra
