#pragma once

#include <functional>

#include <QObject>

namespace nimbra {

// Where the payload panel sends its slow work (renders, copies, image decoding): `work` runs away
// from the main thread, then `done` runs on the main thread, unless `context` was destroyed by
// then. Results travel in what the two functions share. Tests substitute a runner that holds the
// work until they release it, so the order of finishing is theirs to choose.
class BackgroundTaskRunner {
 public:
  virtual ~BackgroundTaskRunner() = default;
  virtual void start(std::function<void()> work, QObject* context, std::function<void()> done) = 0;
};

// Runs the work on a pool of its own, so renders never wait behind other background work of the
// window (searches, file copies) and never occupy all of the global pool.
class ThreadPoolTaskRunner final : public BackgroundTaskRunner {
 public:
  void start(std::function<void()> work, QObject* context, std::function<void()> done) override;

  // The shared runner of every payload panel.
  static ThreadPoolTaskRunner& shared();
};

}  // namespace nimbra
