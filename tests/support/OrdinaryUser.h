#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace nimbra::testing {

// While one lives, file permissions stop this process as they stop any user. The tests may run as
// root, whom permissions do not stop: then the effective user and group of every thread become
// "nobody" and "nogroup" until it ends (the saved IDs stay root, so it can switch back), and the
// folders given are handed to that user with everything in them, their ancestors opened for
// passing through. Run as anyone else, it changes nothing.
//
// Make the files first (as the test's own user), then take one; files created meanwhile belong to
// root again afterwards. What `keptByTheirOwners` names (a file of another user's, or of root's,
// inside a folder given) is left to its owner.
class AsOrdinaryUser {
 public:
  explicit AsOrdinaryUser(std::vector<std::filesystem::path> folders,
                          std::vector<std::filesystem::path> keptByTheirOwners = {});
  ~AsOrdinaryUser();
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

  // Whether the process switched (it ran as root).
  bool switched() const { return switched_; }

 private:
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> kept_;
  std::vector<std::pair<std::filesystem::path, mode_t>> openedAncestors_;
  bool switched_ = false;
};

// A user no test machine has: what is handed to it is another user's, neither the test's user nor
// root. Only root can hand files over (tests that need it skip otherwise).
inline constexpr uid_t kAnotherUser = 4242;
bool canHandOverFiles();
// Makes `path` itself (a link is not followed) another user's.
void handToAnotherUser(const std::filesystem::path& path);

}  // namespace nimbra::testing
