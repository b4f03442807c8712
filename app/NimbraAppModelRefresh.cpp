// The once-a-second refresh: one read pass of the capture file (followed at once by more while
// the reader is behind), the session list, the protocol mix, the live rates and the capture
// file's size.
#include <algorithm>
#include <cmath>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/PathRefusalText.h"
#include "engine/TunnelManager.h"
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

constexpr std::string_view kCaptureFileUnreadableKey = localizationKey("无法读取抓包文件“%1$@”：%2$@。");
constexpr std::string_view kCaptureFileNotRegularKey =
    localizationKey("无法读取抓包文件“%@”：它的位置上不是普通文件（例如命名管道、文件夹或链接）。");
constexpr std::string_view kCaptureFileBegunAgainKey =
    localizationKey("抓包文件“%@”在抓包期间被删除或替换。已在原位置新建抓包文件继续记录，统计也改为按新文件计算。");

QString captureFileReadErrorMessage(const CaptureFileReadError& error) {
  const auto file = PathRefusalText::displayedPath(error.file);
  if (error.kind == CaptureFileReadError::Kind::notRegularFile) return qt::localizedFormat(kCaptureFileNotRegularKey, file);
  return qt::localizedFormat(kCaptureFileUnreadableKey, file, PathRefusalText::reason(error.refusal, error.file));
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

NimbraAppModel::CaptureFileLookup NimbraAppModel::lookUpCaptureFile() const {
  CaptureFileLookup lookup;
  dependencies_.tunnel->captureFileURL(
      [&](std::optional<std::filesystem::path> url, std::optional<CaptureTunnelError> error) {
        lookup.location = std::move(url);
        if (error) lookup.error = QString::fromStdString(error->description);
      });
  return lookup;
}

void NimbraAppModel::reloadCaptureFile() {
  refreshSystemProxyStatus();

  if (captureStartedAt_ && isCaptureRunning() && selectedSection_ == NimbraSection::capture) {
    const double elapsed = secondsBetween(*captureStartedAt_, now());
    if (std::floor(elapsed) != std::floor(elapsedSeconds_)) {
      publish(elapsedSeconds_, elapsed, &NimbraAppModel::elapsedSecondsChanged);
    }
  }

  startReadPass();
}

void NimbraAppModel::startReadPass() {
  const auto location = captureFileLocation();
  if (!location) return;

  const auto generation = captureReadGeneration_;
  const auto started = now();
  const bool includeSessions = started - lastSessionSnapshotRequestDate_ >= kSessionListInterval;
  const auto listWantedSince = sessionListWantedSince_.value_or(started);

  CaptureEventReadRequest request;
  request.fileURL = *location;
  request.includeSessions = includeSessions;
  request.knownSessionRevision = publishedSessionRevision_;
  request.statisticsCutoff = restoredCaptureStatisticsCutoff_;
  // While the reader catches up, the list waits for the end of the file, but never longer than
  // one more list interval: a file that takes long to read still shows its progress.
  request.deferSessionsWhileBehind = includeSessions && started - listWantedSince < kSessionListInterval;
  const ReadPassStart pass{started, lastSessionSnapshotRequestDate_, includeSessions};
  std::weak_ptr<NimbraAppModel*> weak = self_;
  const bool scheduled = dependencies_.reader->scheduleReadIfIdle(
      std::move(request), [weak, generation, pass](CaptureEventReadResult result) {
        const auto self = weak.lock();
        // A clear since the pass began makes its result describe data that is gone.
        if (!self || (*self)->captureReadGeneration_ != generation) return;
        (*self)->applyReadResult(std::move(result), pass);
      });
  // A pass still running skips this one rather than queueing behind it.
  if (!scheduled) return;
  if (includeSessions) {
    lastSessionSnapshotRequestDate_ = started;
    sessionListWantedSince_ = listWantedSince;
  }
}

void NimbraAppModel::applyReadResult(CaptureEventReadResult result, const ReadPassStart& pass) {
  // Every value is brought up to date first and announced after, so that whatever redraws on an
  // announcement (the status bar, the dashboard, the list title) reads the whole pass.
  std::vector<void (NimbraAppModel::*)()> announcements;
  noteCaptureFileReadError(result.readError);
  noteCaptureFileBegunAgain();
  if (result.fileReplaced) {
    forgetReplacedCaptureFile();
    announcements.push_back(&NimbraAppModel::captureFileReplaced);
  }

  if (result.sessions) {
    publishedSessionRevision_ = result.sessionRevision;
    sessions_ = std::move(*result.sessions);
    announcements.push_back(&NimbraAppModel::sessionsChanged);
    const bool selectionListed =
        selectedSessionID_ && std::any_of(sessions_.begin(), sessions_.end(),
                                          [&](const CaptureSession& session) { return session.id == *selectedSessionID_; });
    if (!selectionListed) {
      selectedSessionID_ = sessions_.empty() ? std::nullopt : std::optional<std::string>(sessions_.front().id);
      announcements.push_back(&NimbraAppModel::selectedSessionIDChanged);
    }
  }
  if (result.sessionsDeferred) {
    // The list comes with a later pass; until then it is still due.
    if (lastSessionSnapshotRequestDate_ == pass.started) lastSessionSnapshotRequestDate_ = pass.previousSessionListRequest;
  } else if (pass.includedSessions) {
    sessionListWantedSince_.reset();
  }

  if (result.protocolDistribution && *result.protocolDistribution != protocolDistribution_) {
    protocolDistribution_ = *result.protocolDistribution;
    announcements.push_back(&NimbraAppModel::protocolDistributionChanged);
  }

  retainedCaptureStatistics_.merge(result.statistics);
  if (result.statistics.eventCount > 0 || result.fileReplaced) {
    announcements.push_back(&NimbraAppModel::retainedCaptureStatisticsChanged);
  }
  if (result.fileReplaced) {
    // What the new file already held is not traffic of the last second.
    previousUploadBytes_ = retainedCaptureStatistics_.uploadBytes;
    previousDownloadBytes_ = retainedCaptureStatistics_.downloadBytes;
  }

  auto summary = captureSummary_;
  // The dropped events came from the old file's summary records.
  if (result.fileReplaced) summary.droppedEvents = 0;
  applySummaryUpdate(summary, result.summary);
  // The summary record only knows the count at the writer's start; the running writer knows it
  // now.
  if (result.writerDroppedEvents && isCaptureRunning()) summary.droppedEvents = *result.writerDroppedEvents;
  if (summary != captureSummary_) {
    captureSummary_ = summary;
    announcements.push_back(&NimbraAppModel::captureSummaryChanged);
  }

  if (updateTrafficRates()) announcements.push_back(&NimbraAppModel::trafficSamplesChanged);

  announce(announcements);

  if (result.fileReplaced) {
    scheduleStatisticsPersistence(true);
  } else if (result.eventCount >= 1) {
    scheduleStatisticsPersistence(false);
  }
  refreshCaptureFileSize();
  continueReading(result);
}

void NimbraAppModel::continueReading(const CaptureEventReadResult& result) {
  // A pass that stopped at its limit is followed at once, until the reader reaches the end of
  // the file; then the one-second ticks take over again.
  if (result.moreToRead) {
    startReadPass();
    return;
  }
  // The reader holds sessions the list does not show yet: they come as soon as the list
  // interval allows rather than with the first tick after it.
  if (result.sessionRevision == publishedSessionRevision_) return;
  const auto due = lastSessionSnapshotRequestDate_ + kSessionListInterval;
  const auto current = now();
  if (current >= due) {
    startReadPass();
    return;
  }
  if (isSessionListPassScheduled_) return;
  isSessionListPassScheduled_ = true;
  dependencies_.scheduler->schedule(std::chrono::ceil<std::chrono::milliseconds>(due - current), this, [this] {
    isSessionListPassScheduled_ = false;
    startReadPass();
  });
}

void NimbraAppModel::noteCaptureFileReadError(const std::optional<CaptureFileReadError>& error) {
  // A file not there is no fault: nothing was captured yet, or the captured data was cleared.
  if (error && !error->isMissing()) {
    // The same error at every tick is told once.
    if (error == toldCaptureFileReadError_) return;
    toldCaptureFileReadError_ = error;
    presentCaptureMessage(captureFileReadErrorMessage(*error), NoticeCause::captureFileUnreadable);
    return;
  }
  if (!toldCaptureFileReadError_) return;
  toldCaptureFileReadError_.reset();
  // Words about a file that reads again would be wrong now, shown or still waiting; other words stay.
  withdrawNotice(NoticeCause::captureFileUnreadable);
}

void NimbraAppModel::noteCaptureFileBegunAgain() {
  // Told once for each new file the writer began, with the pass that reads it.
  const auto restarts = dependencies_.tunnel->captureFileRestarts();
  if (restarts == toldCaptureFileRestarts_) return;
  toldCaptureFileRestarts_ = restarts;
  const auto location = captureFileLocation();
  if (!location) return;
  presentCaptureMessage(qt::localizedFormat(kCaptureFileBegunAgainKey, PathRefusalText::displayedPath(*location)));
}

void NimbraAppModel::forgetReplacedCaptureFile() {
  // The totals counted the file that is gone; the reader counts the new one whole.
  retainedCaptureStatistics_ = RetainedCaptureStatistics{};
  restoredCaptureStatisticsCutoff_ = 0;
  // The new file's size is asked for at once.
  lastFileSizeReadDate_ = Clock::time_point{};
}

void NimbraAppModel::applySummaryUpdate(CaptureSummary& summary, const CaptureSummaryUpdate& update) const {
  if (update.jsonlBytes && !hasReadCaptureFileSize_) summary.jsonlBytes = *update.jsonlBytes;
  if (update.droppedEvents) summary.droppedEvents = *update.droppedEvents;
}

bool NimbraAppModel::updateTrafficRates() {
  const auto current = now();
  const auto& totals = retainedCaptureStatistics_;
  bool sampled = false;
  if (isCaptureRunning() && selectedSection_ == NimbraSection::capture) {
    const double dt = secondsBetween(lastTrafficDate_, current);
    if (dt < std::chrono::duration<double>(kMinimumRateInterval).count()) return false;
    const auto up = std::max<std::int64_t>(0, totals.uploadBytes - previousUploadBytes_);
    const auto down = std::max<std::int64_t>(0, totals.downloadBytes - previousDownloadBytes_);
    const double alpha = 1 - std::exp(-dt / kRateSmoothingSeconds);
    smoothedUploadRate_ += alpha * (static_cast<double>(up) / dt - smoothedUploadRate_);
    smoothedDownloadRate_ += alpha * (static_cast<double>(down) / dt - smoothedDownloadRate_);

    trafficSamples_.push_back(TrafficSample{makeUuidString(), dateOf(current), smoothedUploadRate_, smoothedDownloadRate_});
    if (trafficSamples_.size() > kMaximumTrafficSamples) {
      trafficSamples_.erase(trafficSamples_.begin(),
                            trafficSamples_.end() - static_cast<std::ptrdiff_t>(kMaximumTrafficSamples));
    }
    sampled = true;
  } else if (!isCaptureRunning()) {
    // After a stop the smoothing starts again from zero; the chart keeps its points.
    smoothedUploadRate_ = 0;
    smoothedDownloadRate_ = 0;
  }
  previousUploadBytes_ = totals.uploadBytes;
  previousDownloadBytes_ = totals.downloadBytes;
  lastTrafficDate_ = current;
  return sampled;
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
