#include "TunnelManagerServe.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/SystemProxyConfigurator.h"
#include "engine/TunnelManager.h"
#include "engine/UnreadableSettingsFileNotice.h"
#include "platform/ManualExecutor.h"
#include "platform/UserDefaults.h"

namespace nimbra::bench {
namespace {

bool quitSignalArrived(const sigset_t& signals) {
  const timespec noWait{0, 0};
  return ::sigtimedwait(&signals, nullptr, &noWait) > 0;
}

}  // namespace

int serveThroughTunnelManager() {
  // Blocked before any engine thread exists, so every thread inherits the mask and the signals
  // wait here for the main loop.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The settings come from the user's file; one that cannot be read is kept or left alone by the
  // store, and the one who started this learns which, in the words the window uses.
  auto& defaults = UserDefaults::standard();
  if (const auto unreadable = defaults.unreadableFile()) {
    std::fprintf(stderr, "%s\n",
                 UnreadableSettingsFileNotice::text(*unreadable, defaults, UnreadableSettingsFileNotice::Moment::atStart).c_str());
  }
  const auto keptObserver = defaults.addUnreadableFileObserver([&, atStart = defaults.unreadableFile()](const UserDefaults::UnreadableFile& kept) {
    if (atStart && atStart->keptCopy == kept.keptCopy) return;  // said above
    std::fprintf(stderr, "%s\n",
                 UnreadableSettingsFileNotice::text(kept, defaults, UnreadableSettingsFileNotice::Moment::duringRun).c_str());
  });

  auto executor = std::make_shared<ManualExecutor>();
  TunnelManager::installMainThreadExecutor(executor);
  auto& manager = TunnelManager::shared();

  bool failed = false;
  manager.startCapture(std::nullopt, [&](std::optional<TunnelError> error) {
    if (error) {
      const auto* own = error->managerError();
      if (own && own->code == ManagerError::Code::startCancelled) return;  // a signal came first
      std::fprintf(stderr, "%s\n", error->localizedDescription().c_str());
      failed = true;
      return;
    }
    const auto status = TunnelManager::systemProxyStatus();
    std::printf("listening on %s\n", TunnelManager::localProxyAddress().c_str());
    std::printf("desktop proxy %s\n", status.pointsAtLocalProxy() ? "points at the local proxy" : "unchanged");
    std::fflush(stdout);
  });

  bool quitting = false;
  bool stopped = false;
  while (!stopped && !(failed && !quitting)) {
    executor->runPendingWaiting(std::chrono::milliseconds(50));
    if (!quitting && quitSignalArrived(signals)) {
      quitting = true;
      const auto dropped = manager.droppedEventCount();
      manager.shutdown([&, dropped] {
        std::printf("dropped events: %llu\n", static_cast<unsigned long long>(dropped));
        stopped = true;
      });
    }
  }
  defaults.removeUnreadableFileObserver(keptObserver);
  return failed ? 1 : 0;
}

}  // namespace nimbra::bench
