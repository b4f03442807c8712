#include "tests/support/app/FakeCaptureTunnel.h"

#include <cerrno>

#include "app/TunnelManagerCaptureTunnel.h"

namespace nimbra::test {

void FakeCaptureTunnel::setStatus(Status status) {
  status_ = status;
  reportedStatuses.push_back(status);
  if (observer_) observer_(status);
}

void FakeCaptureTunnel::setStatusDidChange(StatusObserver observer) {
  if (observer) ++observerInstalls;
  observer_ = std::move(observer);
}

void FakeCaptureTunnel::startCapture(bool enableMITM, Completion completion) {
  starts.push_back({enableMITM, std::move(completion)});
  setStatus(Status::connecting);
  if (completesAtOnce) finishStart();
}

void FakeCaptureTunnel::finishStart(std::optional<CaptureTunnelError> error) {
  auto completion = std::move(starts.back().completion);
  starts.back().completion = nullptr;
  if (error) {
    setStatus(Status::disconnected);
  } else {
    proxyRunning = true;
    if (appliesDesktopProxy && canModify) pointDesktopProxyHere(true, true);
    setStatus(Status::connected);
  }
  if (completion) completion(std::move(error));
}

void FakeCaptureTunnel::stopCapture() {
  ++stops;
  setStatus(Status::disconnecting);
  if (completesAtOnce) finishStop();
}

void FakeCaptureTunnel::finishStop() {
  if (canModify) disableSystemProxyIfOurs(TunnelManager::kLocalProxyHost, port);
  proxyRunning = false;
  setStatus(Status::disconnected);
}

void FakeCaptureTunnel::setCapturePaused(bool paused, Completion completion) {
  pauses.push_back(paused);
  if (status_ != Status::connected) {
    completion(captureTunnelError(ManagerError::proxyUnavailable()));
    return;
  }
  completion(std::nullopt);
}

void FakeCaptureTunnel::flushCapture(std::function<void()> completion) {
  ++flushes;
  completion();
}

ManagerError FakeCaptureTunnel::unavailableDataFolderError() {
  PathRefusal missing;
  missing.reason = PathRefusal::Reason::missing;
  missing.where = "/nonexistent/nimbra-zorve";
  missing.systemError = ENOENT;
  return ManagerError::appGroupUnavailable(missing.where, missing);
}

void FakeCaptureTunnel::clearCapture(Completion completion) { clears.push_back(std::move(completion)); }

void FakeCaptureTunnel::captureFileURL(
    const std::function<void(std::optional<std::filesystem::path>, std::optional<CaptureTunnelError>)>& completion)
    const {
  if (!folder) {
    completion(std::nullopt, captureTunnelError(unavailableDataFolderError()));
    return;
  }
  completion(*folder / TunnelManager::kCaptureFileName, std::nullopt);
}

void FakeCaptureTunnel::disableSystemProxyIfOurs(std::string_view host, std::uint16_t port) {
  disableCalls.emplace_back(std::string(host), port);
  if (desktopProxy.pointsAtLocalProxy()) pointDesktopProxyHere(false, false);
}

void FakeCaptureTunnel::pointDesktopProxyHere(bool http, bool https) {
  desktopProxy.httpPointsHere = http;
  desktopProxy.httpsPointsHere = https;
}

std::uint16_t FakeCaptureTunnel::storedLocalProxyPort() { return TunnelManager::localProxyPort(); }

}  // namespace nimbra::test
