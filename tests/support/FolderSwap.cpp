#include "tests/support/FolderSwap.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/FolderHandle.h"

namespace nimbra::testing {

struct FolderSwapBeforeUse::State {
  std::filesystem::path folder;
  std::filesystem::path elsewhere;
  std::filesystem::path movedAway;
  std::filesystem::path trigger;
  int occurrence = 1;
  std::mutex mutex;
  int seen = 0;
  std::atomic<bool> swapped{false};
};

FolderSwapBeforeUse::FolderSwapBeforeUse(std::filesystem::path folder, std::filesystem::path elsewhere,
                                         std::filesystem::path movedAway, std::filesystem::path trigger, int occurrence)
    : state_(std::make_shared<State>()) {
  state_->folder = std::move(folder);
  state_->elsewhere = std::move(elsewhere);
  state_->movedAway = std::move(movedAway);
  state_->trigger = std::move(trigger);
  state_->occurrence = occurrence;
  FolderHandle::setCheckedHookForTesting([state = state_](const std::filesystem::path& used) {
    std::lock_guard lock(state->mutex);
    if (state->swapped || used != state->trigger || ++state->seen < state->occurrence) return;
    std::filesystem::rename(state->folder, state->movedAway);
    std::filesystem::create_directory_symlink(state->elsewhere, state->folder);
    state->swapped = true;
  });
}

FolderSwapBeforeUse::~FolderSwapBeforeUse() { FolderHandle::setCheckedHookForTesting({}); }

bool FolderSwapBeforeUse::swapped() const { return state_->swapped; }

}  // namespace nimbra::testing
