#include "app/updater/UpdateController.h"

#include <syslog.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>

#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "app/updater/Appcast.h"
#include "app/updater/HttpsFetch.h"
#include "app/updater/UpdateArchive.h"
#include "app/updater/UpdateSelection.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

void logLine(const QString& line) { ::syslog(LOG_WARNING, "Nimbra updater: %s", line.toUtf8().constData()); }

// Runs `work` on the global pool and `then` with its result on the main thread, unless `context`
// is gone by then.
template <class Work, class Then>
void runInBackground(QObject* context, Work work, Then then) {
  using Result = decltype(work());
  auto* watcher = new QFutureWatcher<Result>(context);
  QObject::connect(watcher, &QFutureWatcher<Result>::finished, context, [watcher, then = std::move(then)]() mutable {
    watcher->deleteLater();
    then(watcher->result());
  });
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void runSoon(std::function<void()> task) {
  // The application object outlives every quit, so `task` (the quit path's continuation) runs.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace

UpdateController::UpdateController(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), fetch_(std::make_unique<HttpsFetch>()) {}

UpdateController::~UpdateController() = default;

bool UpdateController::startUpdater(QString* error) {
  if (phase_ != Phase::stopped) return true;
  // Nothing is handed to another program by this folder's path: it is used through its handle.
  if (const auto opening = FolderHandle::open(dependencies_.downloadFolder, FolderHandle::Use::privateFolder); !opening) {
    if (error) *error = QStringLiteral("cannot create %1: %2")
                           .arg(QString::fromStdString(dependencies_.downloadFolder.string()),
                                QString::fromUtf8(std::strerror(opening.refusal.systemError)));
    return false;
  }
  // An archive of an earlier run was never installed and is not trusted now.
  removeStoredArchives(dependencies_.downloadFolder);
  setPhase(Phase::idle);
  scheduleFirstCheck();
  return true;
}

bool UpdateController::canCheckForUpdates() const { return phase_ == Phase::idle; }

bool UpdateController::automaticallyChecksForUpdates() const {
  return dependencies_.defaults->boolValue(kAutomaticallyChecksKey).value_or(true);
}

bool UpdateController::automaticallyDownloadsUpdates() const {
  return dependencies_.defaults->boolValue(kAutomaticallyDownloadsKey).value_or(false);
}

void UpdateController::setAutomaticallyChecksForUpdates(bool value) {
  if (automaticallyChecksForUpdates() == value) return;
  dependencies_.defaults->set(kAutomaticallyChecksKey, value);
  if (phase_ != Phase::stopped) scheduleFirstCheck();
  emit automaticallyChecksForUpdatesChanged(value);
}

void UpdateController::setAutomaticallyDownloadsUpdates(bool value) {
  if (automaticallyDownloadsUpdates() == value) return;
  dependencies_.defaults->set(kAutomaticallyDownloadsKey, value);
  emit automaticallyDownloadsUpdatesChanged(value);
}

void UpdateController::checkForUpdates() {
  if (canCheckForUpdates()) beginCheck(true);
}

void UpdateController::checkForUpdatesInBackground() {
  if (phase_ == Phase::stopped || !automaticallyChecksForUpdates()) return;
  if (!canCheckForUpdates()) {
    scheduleCheck(kCheckInterval);
    return;
  }
  beginCheck(false);
}

void UpdateController::setPhase(Phase phase) {
  const bool couldCheck = canCheckForUpdates();
  phase_ = phase;
  if (couldCheck != canCheckForUpdates()) emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void UpdateController::beginCheck(bool userInitiated) {
  setPhase(Phase::checking);
  fetch_->start(dependencies_.feed, kMaximumAppcastBytes, std::nullopt, nullptr, [this, userInitiated](HttpsFetch::Result result) {
    recordCheckTime();
    if (!result.ok()) {
      fail(result.error, userInitiated);
    } else {
      finishCheck(result.body, userInitiated);
    }
  });
}

void UpdateController::finishCheck(const QByteArray& feed, bool userInitiated) {
  const auto items = parseAppcast(feed);
  if (!items) {
    fail(qt::localized("更新清单无法读取。"), userInitiated);
    return;
  }
  const UpdateSelection selection = selectUpdate(*items, dependencies_.currentVersion);
  if (const auto* unusable = std::get_if<UnusableUpdate>(&selection)) {
    fail(unusable->message, userInitiated);
  } else if (const auto* selected = std::get_if<SelectedUpdate>(&selection)) {
    offer(*selected, userInitiated);
  } else {
    setPhase(Phase::idle);
    if (userInitiated && userDriver_) userDriver_->showUpToDate(dependencies_.currentVersion);
  }
}

void UpdateController::offer(const SelectedUpdate& update, bool userInitiated) {
  const bool alreadyDownloaded = pending_ && pending_->version == update.offer.version;
  if (!userInitiated && automaticallyDownloadsUpdates()) {
    // Installed at the next quit, without asking.
    if (alreadyDownloaded) {
      setPhase(Phase::idle);
    } else {
      download(update, false);
    }
    return;
  }
  if (!userDriver_) {
    setPhase(Phase::idle);
    return;
  }
  setPhase(Phase::waitingForUser);
  QPointer<UpdateController> self(this);
  auto answered = std::make_shared<bool>(false);
  userDriver_->showUpdateFound(update.offer, [self, answered, update, alreadyDownloaded](UpdateUserDriver::Choice choice) {
    if (!self || *answered || self->phase_ != Phase::waitingForUser) return;
    *answered = true;
    if (choice == UpdateUserDriver::Choice::later) {
      self->setPhase(Phase::idle);
      return;
    }
    self->relaunchWanted_ = true;
    if (alreadyDownloaded) {
      self->handOver();
    } else {
      self->download(update, true);
    }
  });
}

bool UpdateController::programFolderIsWritable() const {
  return ::access(dependencies_.programPath.parent_path().c_str(), W_OK | X_OK) == 0;
}

void UpdateController::download(const SelectedUpdate& update, bool userInitiated) {
  if (!programFolderIsWritable()) {
    fail(qt::localized("无法安装更新：程序所在的文件夹不可写入。"), userInitiated);
    return;
  }
  setPhase(Phase::downloading);
  HttpsFetch::Progress progress;
  if (userInitiated && userDriver_) {
    progress = [driver = userDriver_, total = update.bytes](std::int64_t received) { driver->showDownloadProgress(received, total); };
    userDriver_->showDownloadProgress(0, update.bytes);
  }
  const auto publicKey = dependencies_.publicKey;
  const auto folder = dependencies_.downloadFolder;
  fetch_->start(update.archive, kMaximumArchiveBytes, update.bytes, std::move(progress),
                [this, update, publicKey, folder, userInitiated](HttpsFetch::Result result) {
                  if (!result.ok()) {
                    finishDownload(std::nullopt, result.error, userInitiated);
                    return;
                  }
                  runInBackground(
                      this,
                      [body = std::move(result.body), version = update.offer.version, signature = update.signature, publicKey, folder] {
                        return storeVerifiedArchive(body, version, signature, publicKey, folder);
                      },
                      [this, userInitiated](const StoredArchive& stored) { finishDownload(stored.pending, stored.error, userInitiated); });
                });
}

void UpdateController::finishDownload(std::optional<PendingUpdate> verified, const QString& error, bool userInitiated) {
  if (phase_ != Phase::downloading) return;  // the quit path came first
  if (!verified) {
    fail(error, userInitiated);
    return;
  }
  if (pending_ && pending_->file != verified->file) {
    // Through the download folder as checked now, never by the path.
    if (const auto opening = FolderHandle::open(pending_->file.parent_path(), FolderHandle::Use::privateFolder))
      opening.folder->removeFile(pending_->file.filename().string());
  }
  pending_ = std::move(verified);
  if (relaunchWanted_) {
    handOver();
  } else {
    setPhase(Phase::idle);
  }
}

void UpdateController::handOver() {
  if (userDriver_) userDriver_->dismissProgress();
  if (!quitPath_) {
    logLine(QStringLiteral("no quit path to install through; the update waits for the next quit"));
    relaunchWanted_ = false;
    setPhase(Phase::idle);
    return;
  }
  setPhase(Phase::handingOver);
  quitPath_->quitToInstallUpdate();
}

void UpdateController::fail(const QString& message, bool userInitiated) {
  relaunchWanted_ = false;
  setPhase(Phase::idle);
  if (userInitiated && userDriver_) {
    userDriver_->dismissProgress();
    userDriver_->showUpdateError(message);
  } else {
    logLine(message);
  }
}

void UpdateController::installPendingUpdate(std::function<void()> done) {
  if (phase_ == Phase::installing || phase_ == Phase::finished || !pending_) {
    fetch_->cancel();
    setPhase(phase_ == Phase::installing ? Phase::installing : Phase::finished);
    runSoon(std::move(done));
    return;
  }
  fetch_->cancel();
  setPhase(Phase::installing);
  runInBackground(
      this,
      [pending = *pending_, publicKey = dependencies_.publicKey, program = dependencies_.programPath] {
        return installVerifiedArchive(pending, publicKey, program);
      },
      [this, done = std::move(done)](const std::optional<std::string>& error) {
        if (error) logLine(QStringLiteral("could not install the update: %1").arg(QString::fromStdString(*error)));
        // The user asked for the program back: the old one when installing failed.
        if (relaunchWanted_) relaunchProgram_ = dependencies_.programPath;
        pending_.reset();
        setPhase(Phase::finished);
        done();
      });
}

void UpdateController::scheduleCheck(std::chrono::milliseconds delay) {
  const std::uint64_t generation = ++scheduleGeneration_;
  dependencies_.scheduler->schedule(delay, this, [this, generation] {
    if (generation == scheduleGeneration_) checkForUpdatesInBackground();
  });
}

void UpdateController::scheduleFirstCheck() {
  if (!automaticallyChecksForUpdates()) {
    ++scheduleGeneration_;
    return;
  }
  std::chrono::milliseconds delay = kFirstCheckDelay;
  if (const auto last = dependencies_.defaults->doubleValue(kLastCheckTimeKey)) {
    const double dueIn = *last + std::chrono::duration<double>(kCheckInterval).count() - dependencies_.scheduler->nowSeconds();
    // A last check in the future (the clock was set back) waits one interval at most.
    const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(
        std::min(dueIn, std::chrono::duration<double>(kCheckInterval).count()) * 1000.0));
    delay = std::max(delay, wait);
  }
  scheduleCheck(delay);
}

void UpdateController::recordCheckTime() {
  dependencies_.defaults->set(kLastCheckTimeKey, dependencies_.scheduler->nowSeconds());
  if (automaticallyChecksForUpdates()) scheduleCheck(kCheckInterval);
}

}  // namespace nimbra
