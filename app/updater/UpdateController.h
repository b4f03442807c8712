#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <QObject>
#include <QString>
#include <QUrl>

#include "app/updater/PendingUpdate.h"
#include "app/updater/UpdateQuitPath.h"
#include "app/updater/UpdateUserDriver.h"

namespace nimbra {

class HttpsFetch;
class Scheduler;
class UserDefaults;
struct SelectedUpdate;

// The update machinery behind NimbraUpdater: the two automatic settings, the scheduled checks,
// fetching the feed, downloading and verifying an archive, and installing it through the quit
// path. Main thread only; file work runs on the global thread pool.
//
// A check the user starts reports every outcome through the user driver; a scheduled check
// stays silent except for a newer version, which it downloads on its own when automatic
// installs are on (installed at the next quit) and otherwise offers to the user.
class UpdateController : public QObject {
  Q_OBJECT

 public:
  static constexpr std::string_view kAutomaticallyChecksKey = "Nimbra.updater.automaticallyChecks";
  static constexpr std::string_view kAutomaticallyDownloadsKey = "Nimbra.updater.automaticallyDownloads";
  static constexpr std::string_view kLastCheckTimeKey = "Nimbra.updater.lastCheckTime";
  static constexpr std::chrono::hours kCheckInterval{24};
  // The first scheduled check waits this long after the start, so a launch is not slowed.
  static constexpr std::chrono::seconds kFirstCheckDelay{30};

  struct Dependencies {
    QUrl feed;
    std::array<std::uint8_t, 32> publicKey{};
    QString currentVersion;
    UserDefaults* defaults = nullptr;
    std::filesystem::path downloadFolder;
    std::filesystem::path programPath;
    Scheduler* scheduler = nullptr;
  };

  explicit UpdateController(Dependencies dependencies, QObject* parent = nullptr);
  ~UpdateController() override;

  // Prepares the download folder (0700, stale downloads removed) and schedules the first
  // automatic check. False, with the reason in `error`, when the updater cannot run.
  bool startUpdater(QString* error);

  bool canCheckForUpdates() const;
  bool automaticallyChecksForUpdates() const;
  void setAutomaticallyChecksForUpdates(bool value);
  bool automaticallyDownloadsUpdates() const;
  void setAutomaticallyDownloadsUpdates(bool value);

  // A check the user started.
  void checkForUpdates();
  // A scheduled check (also what the timer runs).
  void checkForUpdatesInBackground();

  void setUserDriver(UpdateUserDriver* driver) { userDriver_ = driver; }
  void setQuitPath(UpdateQuitPath* quitPath) { quitPath_ = quitPath; }

  // A verified download waiting for the next quit.
  const std::optional<PendingUpdate>& pendingUpdate() const { return pending_; }
  // See NimbraUpdater::installPendingUpdate.
  void installPendingUpdate(std::function<void()> done);
  // The program to start after the process ends, once an update asked to relaunch.
  const std::optional<std::filesystem::path>& relaunchProgram() const { return relaunchProgram_; }

 signals:
  void canCheckForUpdatesChanged(bool value);
  void automaticallyChecksForUpdatesChanged(bool value);
  void automaticallyDownloadsUpdatesChanged(bool value);

 private:
  enum class Phase { stopped, idle, checking, waitingForUser, downloading, handingOver, installing, finished };

  void setPhase(Phase phase);
  void beginCheck(bool userInitiated);
  void finishCheck(const QByteArray& feed, bool userInitiated);
  void offer(const SelectedUpdate& update, bool userInitiated);
  void download(const SelectedUpdate& update, bool userInitiated);
  void finishDownload(std::optional<PendingUpdate> verified, const QString& error, bool userInitiated);
  void handOver();
  void fail(const QString& message, bool userInitiated);
  void scheduleCheck(std::chrono::milliseconds delay);
  void scheduleFirstCheck();
  void recordCheckTime();
  bool programFolderIsWritable() const;

  Dependencies dependencies_;
  Phase phase_ = Phase::stopped;
  bool relaunchWanted_ = false;
  std::optional<PendingUpdate> pending_;
  std::optional<std::filesystem::path> relaunchProgram_;
  std::unique_ptr<HttpsFetch> fetch_;
  UpdateUserDriver* userDriver_ = nullptr;
  UpdateQuitPath* quitPath_ = nullptr;
  // Each scheduling starts a new generation, so a timer set before a settings change is void.
  std::uint64_t scheduleGeneration_ = 0;
};

}  // namespace nimbra
