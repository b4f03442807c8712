#pragma once

#include "app/CaptureTunnel.h"
#include "engine/TunnelManager.h"

namespace nimbra {

// The engine's error in the model's terms: the failures the model words itself by kind, any
// other with the engine's description in the current interface language.
CaptureTunnelError captureTunnelError(const TunnelError& error);

// The capture engine itself: the process's shared tunnel manager and the desktop proxy settings,
// their results turned into the model's types on the way.
class TunnelManagerCaptureTunnel final : public CaptureTunnel {
 public:
  explicit TunnelManagerCaptureTunnel(TunnelManager& manager) : manager_(manager) {}

  Status status() const override { return manager_.status(); }
  void setStatus(Status status) override { manager_.setStatus(status); }
  void setStatusDidChange(StatusObserver observer) override { manager_.setStatusDidChange(std::move(observer)); }
  bool isProxyRunning() const override { return manager_.proxy().isRunning(); }
  std::uint64_t droppedEventCount() const override { return manager_.droppedEventCount(); }
  std::uint64_t captureFileTruncationSequence() const override;
  std::uint64_t captureFileRestarts() const override;

  void startCapture(bool enableMITM, Completion completion) override {
    manager_.startCapture(enableMITM, passedOn(std::move(completion)));
  }
  void stopCapture() override { manager_.stopCapture(); }
  void shutdown(std::function<void()> completion) override { manager_.shutdown(std::move(completion)); }
  void setCapturePaused(bool paused, Completion completion) override {
    manager_.setCapturePaused(paused, passedOn(std::move(completion)));
  }
  void flushCapture(std::function<void()> completion) override { manager_.flushCapture(std::move(completion)); }
  void clearCapture(Completion completion) override { manager_.clearCapture(passedOn(std::move(completion))); }

  std::optional<std::filesystem::path> dataFolder() const override { return TunnelManager::appGroupContainerURL(); }
  void captureFileURL(
      const std::function<void(std::optional<std::filesystem::path>, std::optional<CaptureTunnelError>)>& completion)
      const override;

  std::uint16_t localProxyPort() const override { return TunnelManager::localProxyPort(); }
  DesktopProxyStatus systemProxyStatus() const override;
  void disableSystemProxyIfOurs(std::string_view host, std::uint16_t port) override {
    SystemProxyConfigurator::disableIfOurs(host, port);
  }
  bool canModifySystemProxy() const override { return SystemProxyConfigurator::canModifySystemProxy(); }

 private:
  static TunnelManager::Completion passedOn(Completion completion);

  TunnelManager& manager_;
};

}  // namespace nimbra
