#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include <QObject>
#include <QPointer>

namespace nimbra {

// Delayed work and the current time on the main thread. The application uses QtScheduler; tests
// use ManualScheduler and advance its clock instead of sleeping, so every delay of the model and
// the window (toasts, overlays, debounces, periodic refreshes) is testable without waiting.
class Scheduler {
 public:
  using Clock = std::chrono::system_clock;

  virtual ~Scheduler() = default;

  // Runs `task` on the main thread after `delay`, unless `context` was destroyed by then.
  virtual void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) = 0;

  virtual Clock::time_point now() const = 0;

  // Seconds since 1970 as a real number, the form the capture records use.
  double nowSeconds() const {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
  }
};

class QtScheduler final : public Scheduler {
 public:
  void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) override;
  Clock::time_point now() const override { return Clock::now(); }
};

// A scheduler whose clock moves only when told. Tasks due at the same moment run in the order
// they were scheduled; a task may schedule more work, which runs in the same advance if it is due.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(Clock::time_point start = Clock::time_point(std::chrono::seconds(1'800'000'000)))
      : now_(start) {}

  void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) override;
  Clock::time_point now() const override { return now_; }

  // Moves the clock forward by `step`, running every task that falls due on the way.
  void advance(std::chrono::milliseconds step);
  // Runs the tasks due now without moving the clock.
  void runDue() { advance(std::chrono::milliseconds(0)); }
  std::size_t pendingCount() const { return tasks_.size(); }

 private:
  struct Task {
    QPointer<QObject> context;
    bool hadContext = false;
    std::function<void()> run;
  };
  Clock::time_point now_;
  std::uint64_t nextSequence_ = 0;
  // Ordered by due time, then by the order of scheduling.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> tasks_;
};

}  // namespace nimbra
