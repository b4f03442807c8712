// The desktop proxy as the window asks about it, and the one quit path's side of the model:
// capture stopped and the desktop proxy handed back before the process ends.
#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/LocalProxyConfiguration.h"
#include "engine/SystemProxyConfigurator.h"
#include "engine/TunnelManager.h"

namespace nimbra {

bool NimbraAppModel::canModifyDesktopProxy() const { return dependencies_.tunnel->canModifySystemProxy(); }

std::optional<QString> NimbraAppModel::desktopProxyLockReason() const {
  if (canModifyDesktopProxy()) return std::nullopt;
  // The store edition may not touch the desktop's settings; without a settings backend there is
  // nothing to change.
  return SystemProxyConfigurator::isStoreEdition()
             ? qt::localized("此版本不能更改桌面代理，请在桌面的网络设置中手动设置")
             : qt::localized("未找到可更改的桌面代理设置，请在桌面的网络设置中手动设置");
}

bool NimbraAppModel::quitLeavesDesktopProxyPointingHere() const {
  return !canModifyDesktopProxy() && dependencies_.tunnel->systemProxyStatus().pointsAtLocalProxy();
}

QString NimbraAppModel::localProxyAddress() const {
  return QString::fromStdString(localProxyAddressText(localProxyPort()));
}

std::uint16_t NimbraAppModel::localProxyPort() const { return dependencies_.tunnel->localProxyPort(); }

void NimbraAppModel::shutDownCapture(std::function<void()> completion) {
  dependencies_.tunnel->shutdown(std::move(completion));
}

void NimbraAppModel::stopCaptureAtExit() { dependencies_.tunnel->stopCapture(); }

void NimbraAppModel::handDesktopProxyBackNow() {
  dependencies_.tunnel->disableSystemProxyIfOurs(TunnelManager::kLocalProxyHost, dependencies_.tunnel->localProxyPort());
}

}  // namespace nimbra
