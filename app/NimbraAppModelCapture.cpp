// Starting, stopping and pausing capture, the status the model shows, and the desktop proxy flags.
#include <cmath>
#include <utility>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/TunnelManager.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

constexpr std::string_view kLocalProxyHost = TunnelManager::kLocalProxyHost;

// Shown when automatic set-up was asked for but the desktop's proxy settings were not written.
constexpr std::string_view kDesktopProxyNotWrittenKey = localizationKey(
    "「自动配置系统代理」开关已开，但桌面代理设置尚未写入成功。\n\n"
    "请打开桌面的「设置 → 网络 → 网络代理」，选择「手动」，把 HTTP 和 HTTPS 代理都设为 127.0.0.1 和本地代理端口。");

constexpr std::string_view kDesktopProxyBackupNotStoredKey = localizationKey(
    "无法把您原来的代理设置备份到设置文件“%1$@”（%2$@），所以抓包没有开始，桌面代理也没有更改：没有这份备份，"
    "程序意外退出后就无法恢复您原来的代理设置。请检查这个文件和它所在的文件夹能否写入，然后再开始抓包。");
constexpr std::string_view kDesktopProxyBackupWaitsForUnreadableFileKey = localizationKey(
    "无法把您原来的代理设置备份到设置文件“%@”：这个文件现在无法读取，Nimbra Zorve 在它修好之前不会改动它。所以抓包没有开始，"
    "桌面代理也没有更改：没有这份备份，程序意外退出后就无法恢复您原来的代理设置。请先修好这个文件，然后再开始抓包。");

}  // namespace

bool NimbraAppModel::isCaptureRunning() const {
  return status_ == Status::connecting || status_ == Status::connected || status_ == Status::reasserting;
}

void NimbraAppModel::start() {
  if (didStart_) return;
  didStart_ = true;

  auto& tunnel = *dependencies_.tunnel;
  std::weak_ptr<NimbraAppModel*> weak = self_;
  tunnel.setStatusDidChange([weak](Status status) {
    if (const auto self = weak.lock()) (*self)->handleTunnelStatusChange(status);
  });
  // While capture runs each read pass also takes the writer's live dropped-event count.
  dependencies_.reader->setDroppedEventsProvider([tunnel = dependencies_.tunnel]() -> std::optional<std::uint64_t> {
    if (!tunnel->isProxyRunning()) return std::nullopt;
    return tunnel->droppedEventCount();
  });
  // A capture file that the engine cut itself keeps its sessions; one cut by anyone else does not.
  dependencies_.reader->setTruncationSequenceProvider(
      [tunnel = dependencies_.tunnel] { return tunnel->captureFileTruncationSequence(); });
  // Files begun again before this model (by an earlier window of this process) are not news.
  toldCaptureFileRestarts_ = tunnel.captureFileRestarts();

  Status first = Status::connected;
  if (!tunnel.isProxyRunning()) {
    // An earlier run may have left the desktop proxy pointing at a proxy that is gone.
    tunnel.disableSystemProxyIfOurs(kLocalProxyHost, tunnel.localProxyPort());
    first = tunnel.isProxyRunning() ? Status::connected : Status::disconnected;
  }
  tunnel.setStatus(first);
  postToModel([](NimbraAppModel& model) { model.applyTunnelStatus(model.dependencies_.tunnel->status()); });
  startPollingTimer();
}

void NimbraAppModel::handleTunnelStatusChange(Status status) {
  postToModel([status](NimbraAppModel& model) { model.applyTunnelStatus(status); });
}

void NimbraAppModel::applyTunnelStatus(Status status) {
  publish(status_, status, &NimbraAppModel::statusChanged);
  refreshSystemProxyStatus();
  if (status == Status::connected && !captureStartedAt_) {
    captureStartedAt_ = now();
    publish(elapsedSeconds_, 0.0, &NimbraAppModel::elapsedSecondsChanged);
    return;
  }
  if (!isCaptureRunning()) {
    publish(elapsedSeconds_, 0.0, &NimbraAppModel::elapsedSecondsChanged);
    captureStartedAt_.reset();
    publish(isCapturePaused_, false, &NimbraAppModel::isCapturePausedChanged);
    scheduleStatisticsPersistence(true);
  }
}

void NimbraAppModel::toggleCapture() {
  auto& tunnel = *dependencies_.tunnel;
  if (isCaptureRunning()) {
    refreshSystemProxyStatus();
    const bool turnsProxyOffItself = tunnel.canModifySystemProxy() && enableMacOSProxy_;
    if (isHTTPProxyActive_ && isHTTPSProxyActive_ && !turnsProxyOffItself) {
      setProxyStopGuidePresented(true);
      return;
    }
    scheduleStatisticsPersistence(true);
    tunnel.stopCapture();
    return;
  }

  // The trust check before a start with decryption may take a moment; a second press meanwhile
  // must not start twice.
  if (isPreparingCaptureStart_) return;
  {
    // The tunnel manager reads the values from memory; the file follows in one write, and only a
    // write that fails comes back.
    UserDefaults::WriteBatch batch(UserDefaults::standard(), reportSettingsNotStored());
    storeCaptureSettings();
    // An invalid rule list leaves its message and the rule text stored before; capture starts
    // all the same.
    if (auto outcome = storeRules(rules_, RuleStoring::withTheOpenBatch); !outcome) setAlertMessage(outcome.message);
  }
  isPreparingCaptureStart_ = true;
  prepareInterceptionForCaptureStart([this](bool intercept) {
    isPreparingCaptureStart_ = false;
    std::weak_ptr<NimbraAppModel*> weak = self_;
    dependencies_.tunnel->startCapture(intercept, [weak](std::optional<CaptureTunnelError> error) {
      if (const auto self = weak.lock()) (*self)->handleCaptureStartResult(std::move(error));
    });
  });
}

void NimbraAppModel::handleCaptureStartResult(std::optional<CaptureTunnelError> error) {
  postToModel([error = std::move(error)](NimbraAppModel& model) {
    if (error) {
      switch (error->kind) {
        // A start overtaken by a stop has nothing to tell the user.
        case CaptureTunnelError::Kind::startCancelled: return;
        case CaptureTunnelError::Kind::desktopProxyBackupNotStored:
          model.presentCaptureMessage(settingsFileNotWrittenMessage(kDesktopProxyBackupNotStoredKey,
                                                                      kDesktopProxyBackupWaitsForUnreadableFileKey));
          return;
        case CaptureTunnelError::Kind::failed:
          model.presentCaptureMessage(QString::fromStdString(error->description));
          return;
      }
      return;
    }
    model.refreshSystemProxyStatus();
    model.runProxySetupFollowup();
  });
}

void NimbraAppModel::runProxySetupFollowup() {
  if (isHTTPProxyActive_ && isHTTPSProxyActive_) return;
  if (dependencies_.tunnel->canModifySystemProxy() && enableMacOSProxy_) {
    presentCaptureMessage(qt::localized(kDesktopProxyNotWrittenKey), NoticeCause::desktopProxyNotPointingHere);
    return;
  }
  setProxySetupGuidePresented(true);
}

void NimbraAppModel::presentCaptureMessage(QString message, NoticeCause cause) {
  if (isProxySetupGuidePresented_) {
    heldNotice_.add(std::move(message), cause);
    return;
  }
  // Older words about the same cause, about to show, would come back over the newer ones.
  releasedNotice_.withdraw(cause);
  shownNotice_ = NoticeParts();
  shownNotice_.add(message, cause);
  setAlertMessage(std::move(message));
}

void NimbraAppModel::withdrawNotice(NoticeCause cause) {
  heldNotice_.withdraw(cause);
  releasedNotice_.withdraw(cause);
  // The notice up may no longer be the one told here: closed by the user, or other words in its
  // place. Those are left as they are.
  if (alertMessage_ != shownNotice_.text()) {
    shownNotice_ = NoticeParts();
    return;
  }
  if (shownNotice_.withdraw(cause)) setAlertMessage(shownNotice_.text());
}

void NimbraAppModel::dismissProxySetupGuide(bool showPendingMessage) {
  setProxySetupGuidePresented(false);
  if (!showPendingMessage || heldNotice_.empty()) return;
  releasedNotice_.append(std::exchange(heldNotice_, NoticeParts()));
  // After the guide's closing animation, so the notice does not appear under it.
  dependencies_.scheduler->schedule(kProxySetupFollowupDelay, this, [this] { showReleasedNotice(); });
}

void NimbraAppModel::showReleasedNotice() {
  // Everything let go may have been withdrawn meanwhile, or shown by an earlier dismissal's turn.
  if (releasedNotice_.empty()) return;
  shownNotice_ = std::exchange(releasedNotice_, NoticeParts());
  setAlertMessage(shownNotice_.text());
}

void NimbraAppModel::toggleCapturePause(std::function<void(bool paused)> completion) {
  if (status_ != Status::connected) return;
  const bool paused = !isCapturePaused_;
  std::weak_ptr<NimbraAppModel*> weak = self_;
  auto mainThread = dependencies_.mainThread;
  dependencies_.tunnel->setCapturePaused(
      paused,
      [weak, mainThread, paused, completion = std::move(completion)](std::optional<CaptureTunnelError> error) mutable {
        // The caller's completion runs even when the model is gone by then.
        mainThread->post([weak, paused, error = std::move(error), completion = std::move(completion)]() mutable {
          const auto self = weak.lock();
          if (self) {
            (*self)->handleCapturePauseResult(std::move(error), paused, std::move(completion));
          } else if (!error && completion) {
            completion(paused);
          }
        });
      });
}

void NimbraAppModel::handleCapturePauseResult(std::optional<CaptureTunnelError> error, bool paused,
                                              std::function<void(bool)> completion) {
  if (error) {
    setAlertMessage(QString::fromStdString(error->description));
    return;
  }
  publish(isCapturePaused_, paused, &NimbraAppModel::isCapturePausedChanged);
  if (completion) completion(paused);
}

void NimbraAppModel::refreshSystemProxyStatus() {
  const auto proxy = dependencies_.tunnel->systemProxyStatus();
  if (proxy.httpPointsHere != isHTTPProxyActive_) {
    publish(isHTTPProxyActive_, proxy.httpPointsHere, &NimbraAppModel::isHTTPProxyActiveChanged);
  }
  if (proxy.httpsPointsHere != isHTTPSProxyActive_) {
    publish(isHTTPSProxyActive_, proxy.httpsPointsHere, &NimbraAppModel::isHTTPSProxyActiveChanged);
  }
  // Set by hand meanwhile, or capture stopped: asking the user to point it here would be wrong.
  if ((isHTTPProxyActive_ && isHTTPSProxyActive_) || !isCaptureRunning()) {
    withdrawNotice(NoticeCause::desktopProxyNotPointingHere);
  }
}

QString NimbraAppModel::statusText() const {
  switch (status_) {
    case Status::invalid: return qt::localized("尚未配置");
    case Status::disconnected: return qt::localized("抓包已停止");
    case Status::connecting: return qt::localized("正在连接");
    case Status::connected: return isCapturePaused_ ? qt::localized("写入已暂停") : qt::localized("抓包中");
    case Status::reasserting: return qt::localized("正在恢复");
    case Status::disconnecting: return qt::localized("正在停止");
  }
  return {};
}

QString NimbraAppModel::statusDetailText() const {
  const bool bothProxiesPointHere = isHTTPProxyActive_ && isHTTPSProxyActive_;
  switch (status_) {
    case Status::invalid:
    case Status::disconnected:
      return bothProxiesPointHere ? qt::localized("系统代理仍指向 Nimbra；请开始抓包或在网络设置中关闭代理")
                                  : qt::localized("点击开始抓包");
    case Status::connecting:
    case Status::reasserting: return qt::localized("抓包正在启动");
    case Status::connected:
      return bothProxiesPointHere ? qt::localized("抓包进行中，正在记录本机调试流量") : qt::localized("本地抓包已启动");
    case Status::disconnecting: return qt::localized("正在停止抓包");
  }
  return {};
}

QString NimbraAppModel::elapsedTimeText() const { return nimbra::elapsedTimeText(elapsedSeconds_); }

QString elapsedTimeText(double seconds) {
  long long whole = 0;
  if (std::isfinite(seconds) && seconds > 0) {
    // Beyond any real capture; keeps the conversion defined.
    whole = seconds >= 9.2e18 ? 9'200'000'000'000'000'000LL : static_cast<long long>(seconds);
  }
  return QString::asprintf("%02lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
}

}  // namespace nimbra
