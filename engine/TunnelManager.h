#pragma once

#include <any>
#include <system_error>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_format/CaptureAction.h"
#include "capture_format/CaptureFileFormat.h"
#include "capture_format/CaptureStatus.h"
#include "engine/LocalProxyConfiguration.h"
#include "engine/SystemProxyConfigurator.h"
#include "engine/TunnelProxyServer.h"
#include "platform/FolderHandle.h"
#include "platform/MainThreadExecutor.h"
#include "platform/PathRefusal.h"

namespace nimbra {

// The tunnel manager's own failures, each with its user-facing text.
struct ManagerError {
  enum class Code {
    featureUnavailable,  // carries its message as is
    invalidCaptureRule,  // line and reason of the first bad rule line
    proxyUnavailable,
    appGroupUnavailable,
    // The start was overtaken by a stop before the proxy was listening; nothing to show.
    startCancelled,
    // The desktop proxy's backup could not be stored, so the desktop was left as it was and the
    // run was stopped: a crash would otherwise leave the user's own proxy settings unrecoverable.
    // Carries the configurator's message.
    desktopProxyBackupNotStored,
  };

  Code code = Code::proxyUnavailable;
  int line = 0;
  std::string message;
  // appGroupUnavailable: the data folder, and why it cannot be used.
  std::filesystem::path folder{};
  PathRefusal folderRefusal{};

  static ManagerError featureUnavailable(std::string message) { return {Code::featureUnavailable, 0, std::move(message)}; }
  static ManagerError invalidCaptureRule(int line, std::string message) {
    return {Code::invalidCaptureRule, line, std::move(message)};
  }
  static ManagerError proxyUnavailable() { return {Code::proxyUnavailable, 0, {}}; }
  static ManagerError appGroupUnavailable(std::filesystem::path folder, PathRefusal refusal) {
    return {Code::appGroupUnavailable, 0, {}, std::move(folder), std::move(refusal)};
  }
  static ManagerError startCancelled() { return {Code::startCancelled, 0, {}}; }
  static ManagerError desktopProxyBackupNotStored(std::string message) {
    return {Code::desktopProxyBackupNotStored, 0, std::move(message)};
  }

  // Looked up in the current interface language each time it is asked for.
  std::string localizedDescription() const;

  friend bool operator==(const ManagerError&, const ManagerError&) = default;
};

// What a capture operation reports on failure: the manager's own error, or the proxy server's
// or the file system's error passed on unchanged (kept with its own type and text).
class TunnelError {
 public:
  TunnelError(ManagerError error);  // NOLINT: a manager error is a tunnel error

  template <class ServerError>
  static TunnelError passedOn(ServerError error, std::function<std::string(const ServerError&)> describe) {
    TunnelError result;
    auto shared = std::make_shared<ServerError>(std::move(error));
    result.describe_ = [shared, describe = std::move(describe)] { return describe(*shared); };
    result.passedOn_ = shared;
    return result;
  }
  // A capture file (`file`) that could not be changed, told by the file and the reason.
  static TunnelError fileSystem(std::error_code error, std::filesystem::path file);

  const ManagerError* managerError() const { return managerError_ ? &*managerError_ : nullptr; }
  // The passed-on error when it has that type.
  template <class ServerError>
  const ServerError* passedOnError() const {
    const auto* shared = std::any_cast<std::shared_ptr<ServerError>>(&passedOn_);
    return shared ? shared->get() : nullptr;
  }

  std::string localizedDescription() const;

 private:
  TunnelError() = default;
  std::optional<ManagerError> managerError_;
  std::any passedOn_;
  std::function<std::string()> describe_;
};

// The one object through which the application starts and stops capture. It owns the proxy
// server, keeps the capture status and reports every assignment of it to one observer, builds
// each run's configuration from the stored settings and rules, and points the desktop proxy at
// the local proxy while capture runs.
//
// Every operation is called on the main thread, every status change happens there and every
// completion is delivered there (through the main-thread executor).
class TunnelManager {
 public:
  using Status = CaptureStatus;
  using CaptureAction = nimbra::CaptureAction;
  using Completion = std::function<void(std::optional<TunnelError>)>;
  using StatusObserver = std::function<void(Status)>;

  static constexpr std::uint16_t kDefaultPort = kDefaultLocalProxyPort;
  static constexpr std::int64_t kDefaultJsonlLimitMegabytes = 50;
  // The settings page offers up to 4096; anything beyond a terabyte is taken as a terabyte so the
  // byte count always fits.
  static constexpr std::int64_t kLargestJsonlLimitMegabytes = 1024 * 1024;
  static constexpr std::string_view kLocalProxyHost = kLoopbackAddress;
  static constexpr std::string_view kCaptureFileName = nimbra::kCaptureFileName;
  static constexpr std::string_view kPcapFileName = "capture.pcap";

  // Settings keys read at capture start.
  static constexpr std::string_view kPortKey = "Nimbra.localProxyPort";
  static constexpr std::string_view kEnableMITMKey = "Nimbra.enableMITM";
  static constexpr std::string_view kMITMAllowlistKey = "Nimbra.mitmAllowlist";
  static constexpr std::string_view kMITMBypassListKey = "Nimbra.mitmBypassList";
  static constexpr std::string_view kRedactDecryptedPayloadsKey = "Nimbra.redactDecryptedPayloads";
  static constexpr std::string_view kRotateCaptureFilesKey = "Nimbra.rotateCaptureFiles";
  static constexpr std::string_view kHeaderOnlyCaptureKey = "Nimbra.headerOnlyCapture";
  static constexpr std::string_view kJsonlLimitKey = "Nimbra.jsonlLimitMB";
  static constexpr std::string_view kDefaultCaptureActionKey = "Nimbra.defaultCaptureAction";
  static constexpr std::string_view kCaptureRuleTextKey = "Nimbra.captureRuleText";
  static constexpr std::string_view kEnableDesktopProxyKey = "Nimbra.enableMacOSProxy";

  // The process's one manager, owning the real proxy server. `installMainThreadExecutor` must
  // come first (the application does it at launch).
  static void installMainThreadExecutor(std::shared_ptr<MainThreadExecutor> executor);
  static TunnelManager& shared();

  TunnelManager(std::shared_ptr<MainThreadExecutor> executor, std::unique_ptr<TunnelProxyServer> proxy);
  ~TunnelManager();
  TunnelManager(const TunnelManager&) = delete;
  TunnelManager& operator=(const TunnelManager&) = delete;

  Status status() const { return status_; }
  // Every assignment reaches the observer at once, also when the value is unchanged.
  void setStatus(Status status);
  void setStatusDidChange(StatusObserver observer) { statusDidChange_ = std::move(observer); }

  TunnelProxyServer& proxy() { return *proxy_; }
  // Records the running capture could not write; live, unlike the summary record's count.
  std::uint64_t droppedEventCount() const { return proxy_->droppedEvents(); }

  // `enableMITM` absent: the stored setting decides.
  void startCapture(std::optional<bool> enableMITM, Completion completion);
  void stopCapture();
  void shutdown(std::function<void()> completion);
  void setCapturePaused(bool paused, Completion completion);
  void flushCapture(std::function<void()> completion);
  void clearCapture(Completion completion);
  // Loads or creates the root certificate authority and writes its files into `directory`, on
  // the caller's thread (a background thread in the application); the completion receives the
  // profile's path, or the bridge's error (`NBLocalMITMError`), on the main thread.
  using CertificateCompletion = std::function<void(std::optional<std::filesystem::path>, std::optional<TunnelError>)>;
  void prepareRootCertificate(const std::filesystem::path& directory, CertificateCompletion completion);
  // Answers before it returns, on the caller's thread.
  static void captureFileURL(const std::function<void(std::optional<std::filesystem::path>, std::optional<TunnelError>)>& completion);

  // --- Stored settings (no instance involved) ---
  // The data folder, when it can be used.
  static std::optional<std::filesystem::path> appGroupContainerURL();
  // The same held open for the files in it, or the error that says why it cannot be used; `folder`
  // stands in for the data folder's path when given.
  struct AppGroupContainer {
    std::optional<FolderHandle> folder;
    std::optional<ManagerError> error;
  };
  static AppGroupContainer openAppGroupContainer(const std::optional<std::filesystem::path>& folder = std::nullopt);
  static std::uint16_t localProxyPort();
  static std::string localProxyAddress();
  static bool isMacOSProxyEnabled();
  static bool isCaptureRotationEnabled();
  static CaptureAction storedDefaultCaptureAction();
  static void saveDefaultCaptureAction(CaptureAction action);
  static SystemProxyConfigurator::Status systemProxyStatus();
  // The enabled rules of the text in order, or the first bad line.
  static std::vector<LocalProxyRule> parseCaptureRules(std::string_view text, std::optional<ManagerError>& error);

  struct ConfigurationResult {
    LocalProxyConfiguration configuration;
    std::optional<ManagerError> error;
  };
  // The configuration of the next run from the stored settings and rule text.
  static ConfigurationResult makeConfiguration(std::optional<bool> enableMITM);

 private:
  bool isRunningStatus() const { return status_ == Status::connecting || status_ == Status::connected; }
  void finishStartFailure(TunnelError error, Completion completion);
  void handleServerStarted(std::uint64_t generation, std::optional<TunnelError> error);
  void finishStart(std::uint64_t generation, bool applySystemProxy);
  // Ends a start whose server is already listening: the run is stopped and the caller gets `error`.
  void abandonStart(ManagerError error);
  // `afterStop` always runs on the main thread; `self` is null once the manager is gone, and
  // `current` tells that no start or stop came after this one.
  void stopServer(std::function<void(TunnelManager* self, bool current)> afterStop);
  void cancelPendingStart();
  void clearThroughServer(Completion completion);
  void removeCaptureFiles(Completion completion);
  void post(std::function<void()> task);

  struct PendingStart {
    std::uint64_t generation = 0;
    std::uint16_t port = 0;
    Completion completion;
  };

  std::shared_ptr<MainThreadExecutor> executor_;
  std::unique_ptr<TunnelProxyServer> proxy_;
  Status status_ = Status::disconnected;
  StatusObserver statusDidChange_;
  // Each start and each stop begins a new generation; results of an older one only release
  // their caller, so a stop during a start never leaves a proxy applied or a status behind.
  std::uint64_t generation_ = 0;
  std::optional<PendingStart> pendingStart_;
  // Clears asked for while starting wait for the start's outcome: the new writer empties its
  // file in place, or, when no run came up, the files are removed.
  std::vector<Completion> clearsWaitingForStart_;
  // Lets server callbacks find out that the manager is gone.
  std::shared_ptr<TunnelManager*> self_;
};

// The executor given to `TunnelManager::installMainThreadExecutor`, if any.
std::shared_ptr<MainThreadExecutor> installedMainThreadExecutor();

}  // namespace nimbra
