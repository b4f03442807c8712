#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/PathRefusal.h"

namespace nimbra {

struct FolderOpening;
struct FileOpening;
struct FileLocation;

// A folder checked once, part by part, and held open: files are opened, made, replaced, removed
// and listed through its descriptor (openat and its kin), so that nothing swapped into its path
// after the check (a folder moved away, a link put in its place) is used. It hands out no path to
// open by: a path names a place anyone who can write a folder on the way may change, the held
// folder does not.
//
// Whose parts are acceptable (see acceptsOwner): every symbolic link on the way, at every level of
// the path, must be the user's own or root's (system links such as /home -> var/home stay usable),
// and so must every folder; anything of another user's is refused, so another user can neither
// steer the files elsewhere nor read what is kept there. Only the folder itself differs by use
// (see Use). That is enough for what goes through the descriptor; a path handed to another
// program is walked again by that program, and a folder on the way that others may write (without
// the sticky bit) lets them rename what follows it, whoever owns it: see pathForAnotherProgram.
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
    // A private folder whose path another program is given to open (certutil's database): as
    // privateFolder, but refused, before anything is made in it or its mode is changed, when a
    // folder on the way or the folder itself is one other users may write without the sticky bit
    // (see pathForAnotherProgram). The folder is never made or tightened only to be refused.
    programFolder,
    // Replacing a file a link of the user's leads to (a dotfiles folder): nothing is made or
    // changed, but the folder must be the user's own and writable by its owner. Root is held to
    // the same.
    linkTarget,
  };

  // As many symbolic links as the kernel follows in one path.
  static constexpr int kMostLinksFollowed = 40;

  // The one rule of whose folders, links and files are used: the user's own or root's.
  static bool acceptsOwner(uid_t owner);

  // Opens `path` for `use`. A relative path starts at `base` when given, else at the working
  // folder.
  static FolderOpening open(const std::filesystem::path& path, Use use, const FolderHandle* base = nullptr);

  // Where the file `file` is kept: its folder opened for `folderUse`, then each link of the file's
  // own followed under the same rule as the links on the way (the folder a link leads to opened for
  // `targetUse`), up to what is not a link (or nothing) there.
  static FileLocation locate(const std::filesystem::path& file, Use folderUse, Use targetUse);

  FolderHandle(FolderHandle&&) noexcept = default;
  FolderHandle& operator=(FolderHandle&&) noexcept = default;

  // For calls the methods below do not cover (fsync, fstatat); never for opening by a path.
  int descriptor() const { return descriptor_.get(); }
  // The path as asked for, for messages only: what it leads to may have changed since the check.
  const std::filesystem::path& path() const { return path_; }
  // The folder as reached, links followed; for messages only, like path().
  const std::filesystem::path& reached() const { return reached_; }
  uid_t owner() const { return owner_; }
  mode_t mode() const { return mode_; }
  // Whether the folder is the user's own and writable by its owner: files may be made in it.
  bool isWritableByUser() const;

  // The entry `name` of the folder opened with `flags` (as for openat; O_NOFOLLOW, O_CLOEXEC and
  // O_NOCTTY are added), never through a link; the file opened must be of an owner acceptsOwner
  // takes (looked at on the open file), else it is closed again and refused as another user's.
  FileOpening openFile(std::string_view name, int flags, mode_t mode = 0) const;
  // Removes the entry `name` (unlinkat, a link itself, never what it leads to); false with errno.
  bool removeFile(std::string_view name) const;
  // Replaces the entry `name` atomically with `bytes` (see writeFileAtomicallyAt).
  bool replaceFile(std::string_view name, std::string_view bytes, mode_t mode, std::string* errorText = nullptr,
                   const std::function<bool()>& beforeReplace = {}) const;
  // The names in the folder ("." and ".." left out), or none with errno set.
  std::optional<std::vector<std::string>> list() const;

  // A path to this folder for a program that opens it by path itself (certutil's database, the
  // trust helper, a command shown to the user), or why there is none: a folder on the way that
  // another user may write without the sticky bit lets that user move the folder away and put
  // their own in its place between this check and the program's open. A folder writable by the
  // user's own private group (named as the user, no other member), as umask 002 makes them, is
  // the user's.
  std::optional<std::filesystem::path> pathForAnotherProgram(PathRefusal* refusal = nullptr) const;

  // Test hook: runs after every folder is checked and before the caller gets it, with the path
  // asked for, and again right before each use: with path() / name before a file is opened,
  // removed or replaced, with path() before the folder is listed; so that a test can swap a part
  // of the path at the worst moment.
  static void setCheckedHookForTesting(std::function<void(const std::filesystem::path&)> hook);

 private:
  friend class FolderWalk;

  FolderHandle(FileDescriptor descriptor, std::filesystem::path path, std::filesystem::path reached, uid_t owner,
               mode_t mode, std::optional<PathRefusal> openToOthers)
      : descriptor_(std::move(descriptor)),
        path_(std::move(path)),
        reached_(std::move(reached)),
        owner_(owner),
        mode_(mode),
        openToOthers_(std::move(openToOthers)) {}

  // Runs the test hook with path() / name (path() for the folder itself).
  void aboutToUse(std::string_view name = {}) const;

  FileDescriptor descriptor_;
  std::filesystem::path path_;
  std::filesystem::path reached_;
  uid_t owner_ = 0;
  mode_t mode_ = 0;
  // The first folder on the way that another user may write without the sticky bit.
  std::optional<PathRefusal> openToOthers_;
};

// A folder found by FolderHandle::open, or why it was refused.
struct FolderOpening {
  std::optional<FolderHandle> folder;
  // Set when there is no folder.
  PathRefusal refusal;

  explicit operator bool() const { return folder.has_value(); }
};

// A file opened by FolderHandle::openFile, or why not (a missing file is `failed` with ENOENT).
struct FileOpening {
  FileDescriptor file;
  PathRefusal refusal;
  // Whose the file is, when it was opened.
  uid_t owner = 0;

  explicit operator bool() const { return static_cast<bool>(file); }
};

// A file found by FolderHandle::locate: the folder that holds it and its name there, or why it
// cannot be reached.
struct FileLocation {
  std::optional<FolderHandle> folder;
  std::string name;
  std::optional<PathRefusal> refusal;
  // A link of the file's own was followed (a refusal then came from behind it).
  bool behindLink = false;
  // Whose the file is, when it is there.
  std::optional<uid_t> owner;
};

}  // namespace nimbra
