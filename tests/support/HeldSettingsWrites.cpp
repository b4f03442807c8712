#include "tests/support/HeldSettingsWrites.h"

#include <chrono>

namespace nimbra::testing {

HeldSettingsWrites::HeldSettingsWrites(UserDefaults& defaults, std::vector<bool> answers) : defaults_(defaults) {
  state_->answers = std::move(answers);
  defaults_.setBeforeReplaceHookForTesting([state = state_] {
    std::unique_lock lock(state->mutex);
    if (state->arrived >= state->answers.size()) return true;
    const auto index = state->arrived++;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->released > index; });
    return static_cast<bool>(state->answers[index]);
  });
}

HeldSettingsWrites::~HeldSettingsWrites() {
  {
    // A write still held would otherwise wait for ever.
    std::lock_guard lock(state_->mutex);
    state_->released = state_->answers.size();
    state_->changed.notify_all();
  }
  defaults_.setBeforeReplaceHookForTesting({});
}

bool HeldSettingsWrites::holdNext(const std::function<void()>& during) {
  bool arrived = false;
  {
    std::unique_lock lock(state_->mutex);
    const auto index = state_->released;
    arrived = state_->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state_->arrived > index; });
  }
  if (arrived) during();
  std::lock_guard lock(state_->mutex);
  ++state_->released;
  state_->changed.notify_all();
  return arrived;
}

}  // namespace nimbra::testing
