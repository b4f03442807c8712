#include "app/NimbraUpdater.h"

#include <syslog.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/Scheduler.h"
#include "app/updater/DirectDownloadEdition.h"
#include "app/updater/UpdaterBuildSettings.h"
#include "app/updater/UpdaterConfiguration.h"
#include "engine/SystemProxyConfigurator.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

std::filesystem::path runningProgram() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

void replaceProcess(const std::filesystem::path& program) {
  const std::string path = program.string();
  char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), arguments);
  ::syslog(LOG_WARNING, "Nimbra updater could not relaunch %s: %s", path.c_str(), std::strerror(errno));
}

}  // namespace

NimbraUpdater::Environment NimbraUpdater::processEnvironment() {
  static QtScheduler scheduler;
  Environment environment;
  environment.feedAddress = std::string(updateFeedAddressBuildSetting());
  environment.publicKeyBase64 = std::string(updatePublicKeyBuildSetting());
  environment.currentVersion = std::string(applicationVersion());
  environment.isDirectDownloadEdition = [] { return NimbraUpdater::isDirectDownloadEdition(); };
  environment.defaults = &UserDefaults::standard();
  environment.downloadFolder = applicationDataFolderPath() / "Updates";
  environment.programPath = runningProgram();
  environment.scheduler = &scheduler;
  environment.relaunch = replaceProcess;
  return environment;
}

NimbraUpdater& NimbraUpdater::shared() {
  // Never released: the quit path and the program entry reach it until the very end.
  static NimbraUpdater* const instance = new NimbraUpdater(processEnvironment());
  return *instance;
}

NimbraUpdater::NimbraUpdater(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

NimbraUpdater::~NimbraUpdater() = default;

bool NimbraUpdater::isDirectDownloadEdition() {
  return nimbra::isDirectDownloadEdition(storeReceiptPath(runningProgram()), SystemProxyConfigurator::isStoreEdition());
}

void NimbraUpdater::configure() {
  if (controller_ || !environment_.isDirectDownloadEdition || !environment_.isDirectDownloadEdition()) return;
  const auto feed = validatedFeedAddress(environment_.feedAddress);
  if (!feed) return;
  const auto publicKey = decodedPublicSigningKey(environment_.publicKeyBase64);
  if (!publicKey) return;

  UpdateController::Dependencies dependencies;
  dependencies.feed = *feed;
  dependencies.publicKey = *publicKey;
  dependencies.currentVersion = QString::fromStdString(environment_.currentVersion);
  dependencies.defaults = environment_.defaults;
  dependencies.downloadFolder = environment_.downloadFolder;
  dependencies.programPath = environment_.programPath;
  dependencies.scheduler = environment_.scheduler;
  auto controller = std::make_unique<UpdateController>(std::move(dependencies));
  controller->setUserDriver(userDriver_);
  controller->setQuitPath(quitPath_);
  QString error;
  if (!controller->startUpdater(&error)) {
    ::syslog(LOG_WARNING, "Nimbra updater could not start: %s", error.toUtf8().constData());
    return;
  }
  controller_ = std::move(controller);
  setMirror(isConfigured_, true, &NimbraUpdater::isConfiguredChanged);

  // The mirrors follow the controller one main-loop turn later, starting with its current values.
  UpdateController* observed = controller_.get();
  connect(observed, &UpdateController::canCheckForUpdatesChanged, this,
          [this](bool value) { setMirror(canCheckForUpdates_, value, &NimbraUpdater::canCheckForUpdatesChanged); },
          Qt::QueuedConnection);
  connect(observed, &UpdateController::automaticallyChecksForUpdatesChanged, this,
          [this](bool value) { setMirror(automaticallyChecks_, value, &NimbraUpdater::automaticallyChecksChanged); },
          Qt::QueuedConnection);
  connect(observed, &UpdateController::automaticallyDownloadsUpdatesChanged, this,
          [this](bool value) { setMirror(automaticallyInstalls_, value, &NimbraUpdater::automaticallyInstallsChanged); },
          Qt::QueuedConnection);
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!controller_) return;
        setMirror(canCheckForUpdates_, controller_->canCheckForUpdates(), &NimbraUpdater::canCheckForUpdatesChanged);
        setMirror(automaticallyChecks_, controller_->automaticallyChecksForUpdates(), &NimbraUpdater::automaticallyChecksChanged);
        setMirror(automaticallyInstalls_, controller_->automaticallyDownloadsUpdates(), &NimbraUpdater::automaticallyInstallsChanged);
      },
      Qt::QueuedConnection);
}

void NimbraUpdater::setMirror(bool& field, bool value, void (NimbraUpdater::*signal)(bool)) {
  if (field == value) return;
  field = value;
  emit(this->*signal)(value);
  emit changed();
}

void NimbraUpdater::checkForUpdates(QObject* /*sender*/) {
  if (canCheckForUpdates_ && controller_) controller_->checkForUpdates();
}

bool NimbraUpdater::validateMenuItem(const QObject* /*item*/) const { return canCheckForUpdates_; }

void NimbraUpdater::setUserDriver(UpdateUserDriver* driver) {
  userDriver_ = driver;
  if (controller_) controller_->setUserDriver(driver);
}

void NimbraUpdater::setQuitPath(UpdateQuitPath* quitPath) {
  quitPath_ = quitPath;
  if (controller_) controller_->setQuitPath(quitPath);
}

void NimbraUpdater::installPendingUpdate(std::function<void()> done) {
  if (controller_) {
    controller_->installPendingUpdate(std::move(done));
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done), Qt::QueuedConnection);
}

void NimbraUpdater::relaunchIfRequested() {
  if (!controller_ || !controller_->relaunchProgram() || !environment_.relaunch) return;
  environment_.relaunch(*controller_->relaunchProgram());
}

}  // namespace nimbra
