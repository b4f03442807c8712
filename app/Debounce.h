#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class QObject;

namespace nimbra {

class Scheduler;

// Work that waits for a run of calls to pause: each `restart` puts it off until `delay` has
// passed without another, so a run of keys ends in one run of the work, after the last key.
// The wait goes through the scheduler, so tests move a manual clock instead of sleeping.
//
// Keep it as a member of `context` (or of something `context` owns): the work runs only while
// `context` lives.
class Debounce {
 public:
  // How long typing into a search field pauses before what the search found is told: keys typed
  // one after another (about eight a second) leave no such gap, the last key leaves it at once.
  static constexpr std::chrono::milliseconds kTypingPause{300};

  Debounce(Scheduler& scheduler, QObject* context, std::chrono::milliseconds delay, std::function<void()> work);
  Debounce(const Debounce&) = delete;
  Debounce& operator=(const Debounce&) = delete;

  // Another call of the run: the work waits `delay` from now.
  void restart();
  // The run ended without its work (the field was emptied): nothing runs until the next restart.
  void cancel();
  bool isWaiting() const { return waiting_; }

 private:
  Scheduler& scheduler_;
  QObject* context_;
  std::chrono::milliseconds delay_;
  std::function<void()> work_;
  std::uint64_t generation_ = 0;
  bool waiting_ = false;
};

}  // namespace nimbra
