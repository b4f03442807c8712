#pragma once

#include <filesystem>
#include <memory>

#include "app/CaptureTunnel.h"
#include "app/NimbraAppModel.h"

namespace nimbra::bench {

// A capture engine that reports itself running and does nothing else: the model only reads its
// status, its data folder and the desktop proxy flags while it refreshes, so a benchmark can feed
// the capture file in that folder itself.
class IdleCaptureTunnel final : public CaptureTunnel {
 public:
  explicit IdleCaptureTunnel(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Status status() const override { return Status::connected; }
  void setStatus(Status) override {}
  void setStatusDidChange(StatusObserver) override {}
  bool isProxyRunning() const override { return true; }
  std::uint64_t droppedEventCount() const override { return 0; }
  std::uint64_t captureFileTruncationSequence() const override { return 0; }
  std::uint64_t captureFileRestarts() const override { return 0; }
  void startCapture(bool, Completion) override {}
  void stopCapture() override {}
  void shutdown(std::function<void()> completion) override { completion(); }
  void setCapturePaused(bool, Completion) override {}
  void flushCapture(std::function<void()> completion) override { completion(); }
  void clearCapture(Completion) override {}
  std::optional<std::filesystem::path> dataFolder() const override { return folder_; }
  void captureFileURL(
      const std::function<void(std::optional<std::filesystem::path>, std::optional<CaptureTunnelError>)>& completion)
      const override;
  std::uint16_t localProxyPort() const override { return 8899; }
  DesktopProxyStatus systemProxyStatus() const override { return {}; }
  void disableSystemProxyIfOurs(std::string_view, std::uint16_t) override {}
  bool canModifySystemProxy() const override { return false; }

 private:
  std::filesystem::path folder_;
};

// What a benchmark's model needs to refresh from the capture file in `folder` as the application
// does: the idle engine above, the real reader answering on `mainThread`, and the retained
// statistics kept in the folder too (never the user's).
NimbraAppModel::Dependencies idleCaptureDependencies(const std::filesystem::path& folder,
                                                     std::shared_ptr<MainThreadExecutor> mainThread,
                                                     std::shared_ptr<Scheduler> scheduler);

}  // namespace nimbra::bench
