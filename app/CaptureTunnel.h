#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app/CaptureTunnelError.h"
#include "app/DesktopProxyStatus.h"
#include "capture_format/CaptureStatus.h"

namespace nimbra {

// What the application model needs of the capture engine: the tunnel manager's capture control,
// its status with the one observer, the local data folder and the desktop proxy. It names only
// application types, so that what includes the model reads nothing of the engine. The application
// uses TunnelManagerCaptureTunnel; tests use an in-memory fake.
//
// Everything is called on the main thread and every completion arrives there, except the two
// reads marked as safe from any thread.
class CaptureTunnel {
 public:
  using Status = CaptureStatus;
  using Completion = std::function<void(std::optional<CaptureTunnelError>)>;
  using StatusObserver = std::function<void(Status)>;

  virtual ~CaptureTunnel() = default;

  virtual Status status() const = 0;
  // Every assignment reaches the observer at once, also when the value is unchanged.
  virtual void setStatus(Status status) = 0;
  // Replaces (and releases) the previous observer.
  virtual void setStatusDidChange(StatusObserver observer) = 0;

  // Whether the local proxy server is listening. Safe from any thread.
  virtual bool isProxyRunning() const = 0;
  // Records the running capture writer could not write so far; 0 without a run. Safe from any
  // thread.
  virtual std::uint64_t droppedEventCount() const = 0;
  // Rises before and after every time this process's capture writer empties or shortens the
  // capture file itself (odd while it does). Safe from any thread.
  virtual std::uint64_t captureFileTruncationSequence() const = 0;
  // Rises each time this process's capture writer found the capture file removed or replaced by
  // someone else and began a new one at its path. Safe from any thread.
  virtual std::uint64_t captureFileRestarts() const = 0;

  virtual void startCapture(bool enableMITM, Completion completion) = 0;
  virtual void stopCapture() = 0;
  // Hands the desktop proxy back and stops a running capture; the completion always comes, on
  // the main thread (at once when nothing runs).
  virtual void shutdown(std::function<void()> completion) = 0;
  virtual void setCapturePaused(bool paused, Completion completion) = 0;
  virtual void flushCapture(std::function<void()> completion) = 0;
  virtual void clearCapture(Completion completion) = 0;

  // The folder that holds the capture file and the exported certificates; none when it cannot
  // be created.
  virtual std::optional<std::filesystem::path> dataFolder() const = 0;
  // The capture file's location, or the folder's error; answers before it returns.
  virtual void captureFileURL(
      const std::function<void(std::optional<std::filesystem::path>, std::optional<CaptureTunnelError>)>& completion)
      const = 0;

  // The stored listening port (8899 when absent or out of range).
  virtual std::uint16_t localProxyPort() const = 0;
  // The desktop's web and secure web proxies compared with 127.0.0.1 and the stored port.
  virtual DesktopProxyStatus systemProxyStatus() const = 0;
  // Turns the desktop proxy off only when it still points at host:port, restoring the user's own
  // settings.
  virtual void disableSystemProxyIfOurs(std::string_view host, std::uint16_t port) = 0;
  // False in the store edition and where no desktop proxy backend exists.
  virtual bool canModifySystemProxy() const = 0;
};

}  // namespace nimbra
