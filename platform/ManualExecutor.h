#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/MainThreadExecutor.h"

namespace nimbra {

// A main-thread executor that runs nothing until the owner pumps it: tests drive the "main
// thread" by hand and can wait for work posted from other threads.
class ManualExecutor final : public MainThreadExecutor {
 public:
  void post(std::function<void()> task) override;

  // Runs every task queued so far, and those they queue in turn; returns how many ran.
  std::size_t runPending();

  // Waits until at least one task is queued or the timeout passes, then runs all pending tasks.
  std::size_t runPendingWaiting(std::chrono::milliseconds timeout);

  // Pumps until `done()` holds or the timeout passes; returns `done()`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  std::size_t pendingCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace nimbra
