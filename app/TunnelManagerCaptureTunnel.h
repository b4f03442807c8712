#pragma once

#include "app/CaptureTunnel.h"
#include "engine/LocalCaptureWriter.h"

namespace nimbra {

// The capture engine itself: the process's shared tunnel manager and the desktop proxy settings.
class TunnelManagerCaptureTunnel final : public CaptureTunnel {
 public:
  explicit TunnelManagerCaptureTunnel(TunnelManager& manager) : manager_(manager) {}

  Status status() const override { return manager_.status(); }
  void setStatus(Status status) override { manager_.setStatus(status); }
  void setStatusDidChange(StatusObserver observer) override { manager_.setStatusDidChange(std::move(observer)); }
  bool isProxyRunning() const override { return manager_.proxy().isRunning(); }
  std::uint64_t droppedEventCount() const override { return manager_.droppedEventCount(); }
  std::uint64_t captureFileTruncationSequence() const override { return LocalCaptureWriter::ownTruncationSequence(); }

  void startCapture(bool enableMITM, Completion completion) override {
    manager_.startCapture(enableMITM, std::move(completion));
  }
  void stopCapture() override { manager_.stopCapture(); }
  void shutdown(std::function<void()> completion) override { manager_.shutdown(std::move(completion)); }
  void setCapturePaused(bool paused, Completion completion) override {
    manager_.setCapturePaused(paused, std::move(completion));
  }
  void flushCapture(std::function<void()> completion) override { manager_.flushCapture(std::move(completion)); }
  void clearCapture(Completion completion) override { manager_.clearCapture(std::move(completion)); }

  std::optional<std::filesystem::path> dataFolder() const override { return TunnelManager::appGroupContainerURL(); }
  void captureFileURL(const std::function<void(std::optional<std::filesystem::path>, std::optional<TunnelError>)>&
                          completion) const override {
    TunnelManager::captureFileURL(completion);
  }

  std::uint16_t localProxyPort() const override { return TunnelManager::localProxyPort(); }
  SystemProxyConfigurator::Status systemProxyStatus() const override { return TunnelManager::systemProxyStatus(); }
  void disableSystemProxyIfOurs(std::string_view host, std::uint16_t port) override {
    SystemProxyConfigurator::disableIfOurs(host, port);
  }
  bool canModifySystemProxy() const override { return SystemProxyConfigurator::canModifySystemProxy(); }

 private:
  TunnelManager& manager_;
};

}  // namespace nimbra
