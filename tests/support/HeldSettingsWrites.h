#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/UserDefaults.h"

namespace nimbra::testing {

// Holds a settings store's next writes, one per answer given, at the moment before each replaces
// the file, so a test can act while a write is under way. holdNext() waits for the next held write
// (on whatever thread writes), runs `during` on the test's thread, then lets the write go on with
// its answer: true, the file is replaced; false, the write fails as on a full disk. Writes past the
// answers go through; the store's hook is taken away again on destruction.
//
//   HeldSettingsWrites held(defaults, {true});
//   { UserDefaults::WriteBatch batch(defaults); defaults.set("k", 1); }   // written on the store's thread
//   held.holdNext([&] { defaults.set(...); });                             // while that write waits
class HeldSettingsWrites {
 public:
  HeldSettingsWrites(UserDefaults& defaults, std::vector<bool> answers);
  ~HeldSettingsWrites();
  HeldSettingsWrites(const HeldSettingsWrites&) = delete;
  HeldSettingsWrites& operator=(const HeldSettingsWrites&) = delete;

  // False when no write came within a minute (`during` then does not run).
  bool holdNext(const std::function<void()>& during);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> answers;
    std::size_t arrived = 0;
    std::size_t released = 0;
  };
  UserDefaults& defaults_;
  // Shared with the hook, which a writer may still hold a copy of.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace nimbra::testing
