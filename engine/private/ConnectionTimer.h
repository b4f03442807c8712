#pragma once

// Private to the proxy server: includes Asio.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <utility>

namespace nimbra {

// The one time limit a proxy connection keeps at a time. Arming it again for a later moment while
// a wait is under way only moves the moment: the wait, when it ends early, waits on for the rest.
// So a limit counted again from every chunk (a half-open connection's quiet period) costs a clock
// read per chunk, not a change of the system's timer. A limit that was cancelled or armed anew
// never reports; cancelling lets go of the wait at once, and with it whatever its handler holds.
class ConnectionTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionTimer(asio::io_context& io) : timer_(io) {}

  // `expired` (no arguments) runs on the timer's thread once `after` has passed, unless the timer
  // is cancelled or armed again first.
  template <class Expired>
  void arm(Clock::duration after, Expired expired) {
    due_ = Clock::now() + after;
    armed_ = true;
    if (waiting_ && timer_.expiry() <= due_) return;
    wait(std::move(expired));
  }

  void cancel() {
    armed_ = false;
    if (!waiting_) return;
    waiting_ = false;
    ++waits_;
    timer_.cancel();
  }

 private:
  template <class Expired>
  void wait(Expired expired) {
    timer_.expires_at(due_);
    waiting_ = true;
    timer_.async_wait([this, wait = ++waits_, expired = std::move(expired)](std::error_code error) mutable {
      // A wait replaced or cancelled since: the owner may be gone but for what `expired` holds.
      if (wait != waits_) return;
      waiting_ = false;
      if (error || !armed_) return;
      if (Clock::now() < due_) return this->wait(std::move(expired));
      armed_ = false;
      expired();
    });
  }

  asio::steady_timer timer_;
  Clock::time_point due_;
  bool armed_ = false;
  bool waiting_ = false;
  unsigned waits_ = 0;
};

}  // namespace nimbra
