#pragma once

#include <filesystem>
#include <memory>

namespace nimbra::testing {

// Swaps a folder for a link the moment a folder handle is about to use it: `folder` is moved to
// `movedAway` and a link to `elsewhere` (a folder of someone else's choosing) put in its place,
// right before the `occurrence`-th use of `trigger` (a file in the folder, or the folder itself for
// its check or its listing; see FolderHandle::setCheckedHookForTesting). Once; the hook goes when
// this does.
class FolderSwapBeforeUse {
 public:
  FolderSwapBeforeUse(std::filesystem::path folder, std::filesystem::path elsewhere, std::filesystem::path movedAway,
                      std::filesystem::path trigger, int occurrence = 1);
  ~FolderSwapBeforeUse();
  FolderSwapBeforeUse(const FolderSwapBeforeUse&) = delete;
  FolderSwapBeforeUse& operator=(const FolderSwapBeforeUse&) = delete;

  // Whether the swap took place (the use came).
  bool swapped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace nimbra::testing
