#include "app/Debounce.h"

#include <utility>

#include "app/Scheduler.h"

namespace nimbra {

Debounce::Debounce(Scheduler& scheduler, QObject* context, std::chrono::milliseconds delay, std::function<void()> work)
    : scheduler_(scheduler), context_(context), delay_(delay), work_(std::move(work)) {}

void Debounce::restart() {
  const std::uint64_t generation = ++generation_;
  waiting_ = true;
  // Every earlier wait is still scheduled; only the newest one finds its generation current.
  scheduler_.schedule(delay_, context_, [this, generation] {
    if (generation != generation_) return;
    waiting_ = false;
    work_();
  });
}

void Debounce::cancel() {
  ++generation_;
  waiting_ = false;
}

}  // namespace nimbra
