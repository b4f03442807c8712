#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/CaptureTunnel.h"
#include "engine/TunnelManager.h"

namespace nimbra::test {

// An in-memory capture engine that behaves like the tunnel manager: a start reports
// `connecting` and waits until the test finishes it, a stop reports `disconnecting` and waits as
// well (unless `completesAtOnce`), the desktop proxy is two flags the test sets.
class FakeCaptureTunnel final : public CaptureTunnel {
 public:
  struct Start {
    bool enableMITM = false;
    Completion completion;
  };

  // --- CaptureTunnel ---
  Status status() const override { return status_; }
  void setStatus(Status status) override;
  void setStatusDidChange(StatusObserver observer) override;
  bool isProxyRunning() const override { return proxyRunning.load(); }
  std::uint64_t droppedEventCount() const override { return droppedEvents.load(); }
  std::uint64_t captureFileTruncationSequence() const override { return truncationSequence.load(); }
  std::uint64_t captureFileRestarts() const override { return fileRestarts.load(); }
  void startCapture(bool enableMITM, Completion completion) override;
  void stopCapture() override;
  // Counted; the completion waits in `pendingShutdown` until the test runs it.
  void shutdown(std::function<void()> completion) override {
    ++shutdowns;
    pendingShutdown = std::move(completion);
  }
  void setCapturePaused(bool paused, Completion completion) override;
  void flushCapture(std::function<void()> completion) override;
  void clearCapture(Completion completion) override;
  std::optional<std::filesystem::path> dataFolder() const override { return folder; }
  void captureFileURL(
      const std::function<void(std::optional<std::filesystem::path>, std::optional<CaptureTunnelError>)>& completion)
      const override;
  std::uint16_t localProxyPort() const override {
    return portFromSettings ? storedLocalProxyPort() : port;
  }
  DesktopProxyStatus systemProxyStatus() const override { return desktopProxy; }
  void disableSystemProxyIfOurs(std::string_view host, std::uint16_t port) override;
  bool canModifySystemProxy() const override { return canModify; }

  // --- Driving it ---
  // Finishes the newest start: success makes the proxy run and reports `connected` (and, when
  // `appliesDesktopProxy`, points both desktop proxies here); an error reports `disconnected`.
  void finishStart(std::optional<CaptureTunnelError> error = std::nullopt);
  // Finishes a stop: the proxy ends, the desktop proxy is put back, `disconnected` is reported.
  void finishStop();
  void pointDesktopProxyHere(bool http, bool https);

  // --- What the model did ---
  std::vector<Start> starts;
  int stops = 0;
  int shutdowns = 0;
  std::function<void()> pendingShutdown;
  std::vector<bool> pauses;
  int flushes = 0;
  std::vector<Completion> clears;
  std::vector<std::pair<std::string, std::uint16_t>> disableCalls;
  int observerInstalls = 0;
  std::vector<Status> reportedStatuses;

  // --- Settings of the fake ---
  std::optional<std::filesystem::path> folder;
  std::uint16_t port = 8899;
  bool portFromSettings = false;  // read the stored port as the engine does, instead of `port`
  bool canModify = true;
  bool appliesDesktopProxy = true;
  bool completesAtOnce = false;  // starts and stops finish inside the call
  std::atomic<bool> proxyRunning{false};
  std::atomic<std::uint64_t> droppedEvents{0};
  // Raise it by two around a cut of the capture file that the engine's writer would have made.
  std::atomic<std::uint64_t> truncationSequence{0};
  // Raise it when the engine's writer would have begun a removed capture file again.
  std::atomic<std::uint64_t> fileRestarts{0};
  DesktopProxyStatus desktopProxy;

  // What the engine reports for a data folder that cannot be used (here: one that is missing).
  static ManagerError unavailableDataFolderError();

 private:
  static std::uint16_t storedLocalProxyPort();

  Status status_ = Status::disconnected;
  StatusObserver observer_;
};

}  // namespace nimbra::test
