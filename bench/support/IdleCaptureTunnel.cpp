#include "bench/support/IdleCaptureTunnel.h"

#include "app/CaptureFileReader.h"
#include "engine/TunnelManager.h"

namespace nimbra::bench {

void IdleCaptureTunnel::captureFileURL(
    const std::function<void(std::optional<std::filesystem::path>, std::optional<CaptureTunnelError>)>& completion)
    const {
  completion(folder_ / TunnelManager::kCaptureFileName, std::nullopt);
}

NimbraAppModel::Dependencies idleCaptureDependencies(const std::filesystem::path& folder,
                                                     std::shared_ptr<MainThreadExecutor> mainThread,
                                                     std::shared_ptr<Scheduler> scheduler) {
  NimbraAppModel::Dependencies dependencies;
  dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*mainThread);
  dependencies.mainThread = std::move(mainThread);
  dependencies.scheduler = std::move(scheduler);
  dependencies.tunnel = std::make_shared<IdleCaptureTunnel>(folder);
  dependencies.statisticsFile = folder / "statistics.json";
  return dependencies;
}

}  // namespace nimbra::bench
