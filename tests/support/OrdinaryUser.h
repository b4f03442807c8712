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
// root again afterwards.
class AsOrdinaryUser {
 public:
  explicit AsOrdinaryUser(std::vector<std::filesystem::path> folders);
  ~AsOrdinaryUser();
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

  // Whether the process switched (it ran as root).
  bool switched() const { return switched_; }

 private:
  std::vector<std::filesystem::path> folders_;
  std::vector<std::pair<std::filesystem::path, mode_t>> openedAncestors_;
  bool switched_ = false;
};

}  // namespace nimbra::testing
