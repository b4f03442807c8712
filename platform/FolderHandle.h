#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/FileDescriptor.h"
#include "platform/PathRefusal.h"

namespace nimbra {

struct FolderOpening;

// A folder checked once, part by part, and held open: files are opened, made, replaced and removed
// through its descriptor (openat and its kin), so that nothing swapped into its path after the
// check (a folder moved away, a link put in its place) is used.
//
// Every symbolic link on the way, at every level of the path, must be the user's own or root's
// (system links such as /home -> var/home stay usable), and so must every folder; anything of
// another user's is refused, so another user can neither steer the files elsewhere nor read what
// is kept there. Only the folder itself differs by use (see Use).
class FolderHandle {
 public:
  enum class Use {
    // Reading what is there: nothing is made, and the folder may be the user's or root's.
    read,
    // Holding files of the user's (captured traffic, settings, secrets): the parts of the path as
    // written that are missing are made 0700 (what lies behind a link is never made: a link that
    // leads nowhere is a disk not mounted); the folder must be the user's own, group and other
    // lose their access to it, and a folder the user took an owner permission from is refused
    // and keeps its mode.
    privateFolder,
    // Replacing a file a link of the user's leads to (a dotfiles folder): nothing is made or
    // changed, but the folder must be the user's own and writable by its owner. Root is held to
    // the same.
    linkTarget,
  };

  // As many symbolic links as the kernel follows in one path.
  static constexpr int kMostLinksFollowed = 40;

  // Opens `path` for `use`. A relative path starts at `base` when given, else at the working
  // folder.
  static FolderOpening open(const std::filesystem::path& path, Use use, const FolderHandle* base = nullptr);

  FolderHandle(FolderHandle&&) noexcept = default;
  FolderHandle& operator=(FolderHandle&&) noexcept = default;

  int descriptor() const { return descriptor_.get(); }
  // The path as asked for (for messages and for tools that need a path).
  const std::filesystem::path& path() const { return path_; }
  // The folder as reached, links followed.
  const std::filesystem::path& reached() const { return reached_; }
  uid_t owner() const { return owner_; }
  mode_t mode() const { return mode_; }
  // Whether the folder is the user's own and writable by its owner: files may be made in it.
  bool isWritableByUser() const;

  // Test hook: runs after every folder is checked and before the caller gets it, with the path
  // asked for, so that a test can swap a part of the path at the worst moment.
  static void setCheckedHookForTesting(std::function<void(const std::filesystem::path&)> hook);

 private:
  FolderHandle(FileDescriptor descriptor, std::filesystem::path path, std::filesystem::path reached, uid_t owner,
               mode_t mode)
      : descriptor_(std::move(descriptor)), path_(std::move(path)), reached_(std::move(reached)), owner_(owner), mode_(mode) {}

  FileDescriptor descriptor_;
  std::filesystem::path path_;
  std::filesystem::path reached_;
  uid_t owner_ = 0;
  mode_t mode_ = 0;
};

// A folder found by FolderHandle::open, or why it was refused.
struct FolderOpening {
  std::optional<FolderHandle> folder;
  // Set when there is no folder.
  PathRefusal refusal;

  explicit operator bool() const { return folder.has_value(); }
};

}  // namespace nimbra
