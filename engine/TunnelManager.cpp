#include "engine/TunnelManager.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include "localization/Localization.h"
#include "engine/CaptureRuleParser.h"
#include "engine/LocalCaptureWriter.h"
#include "engine/PathRefusalText.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

std::mutex gExecutorMutex;
std::shared_ptr<MainThreadExecutor> gMainThreadExecutor;

bool systemProxyMarkedChanged() {
  return UserDefaults::standard().boolValue(SystemProxyConfigurator::kDirtyKey).value_or(false);
}

}  // namespace

std::string ManagerError::localizedDescription() const {
  switch (code) {
    case Code::featureUnavailable: return message;
    case Code::invalidCaptureRule: return CaptureRuleError{line, {}, message}.localizedDescription();
    case Code::proxyUnavailable: return localized("本地代理尚未启动。");
    case Code::appGroupUnavailable:
      return localizedFormat("无法使用 Nimbra Zorve 的数据文件夹“%1$@”：%2$@。", PathRefusalText::displayedPath(folder),
                             PathRefusalText::reason(folderRefusal, folder));
    case Code::startCancelled: return localized("本地代理就绪前抓包已停止。");
    case Code::desktopProxyBackupNotStored: return message;
  }
  return message;
}

TunnelError::TunnelError(ManagerError error) : managerError_(std::move(error)) {}

TunnelError TunnelError::fileSystem(std::error_code error, std::filesystem::path file) {
  return passedOn<std::error_code>(error, [file = std::move(file)](const std::error_code& code) {
    return localizedFormat("抓包文件“%1$@”无法改动（%2$@）", PathRefusalText::displayedPath(file),
                           PathRefusalText::systemReason(code.value(), file, file));
  });
}

std::string TunnelError::localizedDescription() const {
  if (managerError_) return managerError_->localizedDescription();
  return describe_ ? describe_() : std::string();
}

void TunnelManager::installMainThreadExecutor(std::shared_ptr<MainThreadExecutor> executor) {
  std::lock_guard lock(gExecutorMutex);
  gMainThreadExecutor = std::move(executor);
}

std::shared_ptr<MainThreadExecutor> installedMainThreadExecutor() {
  std::lock_guard lock(gExecutorMutex);
  return gMainThreadExecutor;
}

TunnelManager::TunnelManager(std::shared_ptr<MainThreadExecutor> executor, std::unique_ptr<TunnelProxyServer> proxy)
    : executor_(std::move(executor)), proxy_(std::move(proxy)), self_(std::make_shared<TunnelManager*>(this)) {}

TunnelManager::~TunnelManager() { self_.reset(); }

void TunnelManager::post(std::function<void()> task) { executor_->post(std::move(task)); }

void TunnelManager::setStatus(Status status) {
  status_ = status;
  if (statusDidChange_) statusDidChange_(status);
}

void TunnelManager::startCapture(std::optional<bool> enableMITM, Completion completion) {
  if (isRunningStatus()) {
    completion(std::nullopt);
    return;
  }
  const auto container = openAppGroupContainer();
  if (!container.folder) return finishStartFailure(*container.error, std::move(completion));
  auto built = makeConfiguration(enableMITM);
  if (built.error) return finishStartFailure(std::move(*built.error), std::move(completion));

  const std::uint64_t generation = ++generation_;
  pendingStart_ = PendingStart{generation, built.configuration.port, std::move(completion)};
  setStatus(Status::connecting);
  std::weak_ptr<TunnelManager*> weak = self_;
  proxy_->start(built.configuration, container.folder->path(),
                [weak, executor = executor_, generation](std::optional<TunnelError> error) {
                  executor->post([weak, generation, error = std::move(error)]() mutable {
                    if (const auto self = weak.lock()) (*self)->handleServerStarted(generation, std::move(error));
                  });
                });
}

void TunnelManager::finishStartFailure(TunnelError error, Completion completion) {
  if (systemProxyMarkedChanged()) SystemProxyConfigurator::restoreBackup();
  setStatus(Status::disconnected);
  completion(std::move(error));
}

void TunnelManager::handleServerStarted(std::uint64_t generation, std::optional<TunnelError> error) {
  // A start overtaken by a stop or a newer start has already released its caller.
  if (!pendingStart_ || pendingStart_->generation != generation) return;
  if (error) {
    auto completion = std::move(pendingStart_->completion);
    pendingStart_.reset();
    finishStartFailure(std::move(*error), std::move(completion));
    for (auto& clear : std::exchange(clearsWaitingForStart_, {})) removeCaptureFiles(std::move(clear));
    return;
  }
  if (!isMacOSProxyEnabled()) return finishStart(generation, false);
  std::weak_ptr<TunnelManager*> weak = self_;
  post([weak, generation] {
    if (const auto self = weak.lock()) (*self)->finishStart(generation, true);
  });
}

void TunnelManager::finishStart(std::uint64_t generation, bool applySystemProxy) {
  if (!pendingStart_ || pendingStart_->generation != generation) return;
  // The proxies point at the port this run listens on, whatever the setting says by now. Whether
  // they took it is not looked at (the application reads the system proxy status itself); only a
  // backup that could not be stored ends the run, since the desktop was then left unchanged.
  if (applySystemProxy) {
    const auto result = SystemProxyConfigurator::apply(kLocalProxyHost, pendingStart_->port, false);
    if (result.failure == SystemProxyConfigurator::ApplyFailure::backupNotStored) {
      return abandonStart(ManagerError::desktopProxyBackupNotStored(result.message.value_or(std::string())));
    }
  }
  auto completion = std::move(pendingStart_->completion);
  pendingStart_.reset();
  setStatus(Status::connected);
  completion(std::nullopt);
  for (auto& clear : std::exchange(clearsWaitingForStart_, {})) clearThroughServer(std::move(clear));
}

void TunnelManager::abandonStart(ManagerError error) {
  auto completion = std::move(pendingStart_->completion);
  pendingStart_.reset();
  setStatus(Status::disconnecting);
  // Clears that waited for this run go through its writer, ahead of the stop on the server's queue.
  for (auto& clear : std::exchange(clearsWaitingForStart_, {})) clearThroughServer(std::move(clear));
  stopServer([](TunnelManager* self, bool current) {
    if (current) self->setStatus(Status::disconnected);
  });
  completion(std::move(error));
}

void TunnelManager::cancelPendingStart() {
  if (pendingStart_) {
    auto completion = std::move(pendingStart_->completion);
    pendingStart_.reset();
    post([completion = std::move(completion)] { completion(ManagerError::startCancelled()); });
  }
  for (auto& clear : std::exchange(clearsWaitingForStart_, {})) removeCaptureFiles(std::move(clear));
}

void TunnelManager::stopServer(std::function<void(TunnelManager* self, bool current)> afterStop) {
  const std::uint64_t generation = ++generation_;
  std::weak_ptr<TunnelManager*> weak = self_;
  proxy_->stop([weak, executor = executor_, generation, afterStop = std::move(afterStop)] {
    executor->post([weak, generation, afterStop] {
      const auto self = weak.lock();
      TunnelManager* manager = self ? *self : nullptr;
      afterStop(manager, manager != nullptr && manager->generation_ == generation);
    });
  });
}

void TunnelManager::stopCapture() {
  if (!isRunningStatus()) {
    SystemProxyConfigurator::disableIfOurs(kLocalProxyHost, localProxyPort());
    return;
  }
  setStatus(Status::disconnecting);
  cancelPendingStart();
  SystemProxyConfigurator::disableIfOurs(kLocalProxyHost, localProxyPort());
  // A start issued while this stop is under way owns the status from then on.
  stopServer([](TunnelManager* self, bool current) {
    if (current) self->setStatus(Status::disconnected);
  });
}

void TunnelManager::shutdown(std::function<void()> completion) {
  SystemProxyConfigurator::disableIfOurs(kLocalProxyHost, localProxyPort());
  if (status_ == Status::invalid || status_ == Status::disconnected) {
    completion();
    return;
  }
  setStatus(Status::disconnecting);
  cancelPendingStart();
  stopServer([completion = std::move(completion)](TunnelManager* self, bool current) {
    if (current) self->setStatus(Status::disconnected);
    completion();
  });
}

void TunnelManager::setCapturePaused(bool paused, Completion completion) {
  if (status_ != Status::connected) {
    post([completion = std::move(completion)] { completion(ManagerError::proxyUnavailable()); });
    return;
  }
  proxy_->setPaused(paused, [executor = executor_, completion = std::move(completion)] {
    executor->post([completion] { completion(std::nullopt); });
  });
}

void TunnelManager::flushCapture(std::function<void()> completion) {
  proxy_->flush([executor = executor_, completion = std::move(completion)] { executor->post(completion); });
}

void TunnelManager::clearCapture(Completion completion) {
  switch (status_) {
    case Status::connected: return clearThroughServer(std::move(completion));
    // The new run's writer may be opening the file right now: removing it would leave the
    // writer recording into a file nobody can see. The start's outcome decides instead.
    case Status::connecting: clearsWaitingForStart_.push_back(std::move(completion)); return;
    default: return removeCaptureFiles(std::move(completion));
  }
}

void TunnelManager::clearThroughServer(Completion completion) {
  proxy_->clearCapture([executor = executor_, completion = std::move(completion)](std::optional<TunnelError> error) {
    executor->post([completion, error = std::move(error)] { completion(error); });
  });
}

// Runs here rather than on a background queue: the removal then always happens before any
// start that is asked for after it, so it can never remove a file a new writer has opened.
void TunnelManager::removeCaptureFiles(Completion completion) {
  std::optional<TunnelError> failure;
  const auto container = openAppGroupContainer();
  if (!container.folder) failure = TunnelError(*container.error);
  // A writer still stopping (a clear during the stop) takes the file as cleared, not as lost.
  const LocalCaptureWriter::OwnRemoval ownRemoval;
  for (const auto name : {kCaptureFileName, kPcapFileName}) {
    if (failure) break;
    if (!container.folder->removeFile(name) && errno != ENOENT)
      failure = TunnelError::fileSystem(std::error_code(errno, std::generic_category()), container.folder->path() / name);
  }
  post([completion = std::move(completion), failure = std::move(failure)] { completion(failure); });
}

void TunnelManager::prepareRootCertificate(const std::filesystem::path& directory, CertificateCompletion completion) {
  NBLocalMITMError error;
  auto profile = NBLocalMITMBridge::prepareCertificateInDirectory(directory, &error);
  std::optional<TunnelError> failure;
  if (!profile) {
    failure = TunnelError::passedOn<NBLocalMITMError>(
        std::move(error), [](const NBLocalMITMError& e) { return e.localizedDescription; });
  }
  post([completion = std::move(completion), profile = std::move(profile), failure = std::move(failure)] {
    completion(profile, failure);
  });
}

void TunnelManager::captureFileURL(
    const std::function<void(std::optional<std::filesystem::path>, std::optional<TunnelError>)>& completion) {
  const auto container = openAppGroupContainer();
  if (!container.folder) {
    completion(std::nullopt, TunnelError(*container.error));
    return;
  }
  completion(container.folder->path() / kCaptureFileName, std::nullopt);
}

}  // namespace nimbra
