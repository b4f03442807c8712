#include "tests/support/OrdinaryUser.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace nimbra::testing {
namespace {

constexpr uid_t kFallbackNobody = 65534;

uid_t nobodyUser() {
  const passwd* entry = ::getpwnam("nobody");
  return entry ? entry->pw_uid : kFallbackNobody;
}

gid_t nobodyGroup() {
  const group* entry = ::getgrnam("nogroup");
  return entry ? entry->gr_gid : kFallbackNobody;
}

void handOver(const std::filesystem::path& folder, uid_t user, gid_t group, const std::vector<std::filesystem::path>& kept) {
  const auto change = [&](const std::filesystem::path& path) {
    if (std::find(kept.begin(), kept.end(), path) == kept.end()) ::lchown(path.c_str(), user, group);
  };
  change(folder);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) change(entry.path());
}

void mustSucceed(int result, const char* what) {
  if (result == 0) return;
  // A test that goes on with the wrong identity would prove nothing, or break the next one.
  std::perror(what);
  std::abort();
}

}  // namespace

AsOrdinaryUser::AsOrdinaryUser(std::vector<std::filesystem::path> folders, std::vector<std::filesystem::path> keptByTheirOwners)
    : folders_(std::move(folders)), kept_(std::move(keptByTheirOwners)) {
  if (::geteuid() != 0) return;
  for (const auto& folder : folders_) {
    handOver(folder, nobodyUser(), nobodyGroup(), kept_);
    for (auto ancestor = folder.parent_path(); !ancestor.empty() && ancestor != ancestor.root_path();
         ancestor = ancestor.parent_path()) {
      struct stat info {};
      if (::stat(ancestor.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) != 0) continue;
      openedAncestors_.emplace_back(ancestor, info.st_mode & 07777);
      ::chmod(ancestor.c_str(), (info.st_mode & 07777) | S_IXOTH);
    }
  }
  // Every thread of the process changes (the C library passes the change on to each), and an
  // effective user other than root leaves no thread root's power over files.
  mustSucceed(::setegid(nobodyGroup()), "setegid");
  mustSucceed(::seteuid(nobodyUser()), "seteuid");
  switched_ = true;
}

AsOrdinaryUser::~AsOrdinaryUser() {
  if (!switched_) return;
  mustSucceed(::seteuid(0), "seteuid");
  mustSucceed(::setegid(0), "setegid");
  for (const auto& folder : folders_) handOver(folder, 0, 0, kept_);
  for (auto it = openedAncestors_.rbegin(); it != openedAncestors_.rend(); ++it) ::chmod(it->first.c_str(), it->second);
}

bool canHandOverFiles() { return ::geteuid() == 0; }

void handToAnotherUser(const std::filesystem::path& path) {
  mustSucceed(::lchown(path.c_str(), kAnotherUser, kAnotherUser), "lchown");
}

}  // namespace nimbra::testing
