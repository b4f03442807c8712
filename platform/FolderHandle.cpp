#include "platform/FolderHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/DescriptorIO.h"
#include "platform/WriteRefusal.h"

namespace nimbra {
namespace {

using Reason = PathRefusal::Reason;

constexpr mode_t kPrivateFolderMode = 0700;
constexpr std::size_t kAccountBufferBytes = 16384;

std::mutex gHookMutex;
std::function<void(const std::filesystem::path&)> gCheckedHook;

void runCheckedHook(const std::filesystem::path& path) {
  std::function<void(const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(gHookMutex);
    hook = gCheckedHook;
  }
  if (hook) hook(path);
}

// What an error number from looking up `where` tells the user.
PathRefusal refusalFor(int error, std::filesystem::path where, const std::filesystem::path& via) {
  switch (error) {
    case ENOENT: return PathRefusal::because(Reason::missing, std::move(where), ENOENT, 0, via);
    case ENOTDIR: return PathRefusal::because(Reason::notAFolder, std::move(where), ENOTDIR, 0, via);
    default: return PathRefusal::because(Reason::failed, std::move(where), error, 0, via);
  }
}

// The group the system made for the user alone (named as the user, no other member): a folder it
// may write is as good as the user's own, which keeps homes made under umask 002 usable.
bool isUsersPrivateGroup(gid_t groupId, uid_t user) {
  std::vector<char> buffer(kAccountBufferBytes);
  passwd account{};
  passwd* foundAccount = nullptr;
  if (::getpwuid_r(user, &account, buffer.data(), buffer.size(), &foundAccount) != 0 || !foundAccount) return false;
  const std::string userName = account.pw_name;
  std::vector<char> groupBuffer(kAccountBufferBytes);
  struct group entry {};
  struct group* foundGroup = nullptr;
  if (::getgrgid_r(groupId, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 || !foundGroup) return false;
  if (userName != entry.gr_name) return false;
  for (char** member = entry.gr_mem; member && *member; ++member) {
    if (userName != *member) return false;
  }
  return true;
}

// Whether someone other than the user (and root) may rename what is in the folder.
bool othersMayRenameIn(const struct stat& folder, uid_t user) {
  if (folder.st_mode & S_ISVTX) return false;
  if (folder.st_mode & S_IWOTH) return true;
  return (folder.st_mode & S_IWGRP) && !isUsersPrivateGroup(folder.st_gid, user);
}

// One name still to walk; `asWritten` when it comes from the path asked for rather than from a
// link's target (only those are made when missing).
struct Part {
  std::string name;
  bool asWritten = true;
};

FileDescriptor openRoot() { return FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// Where a link found at `here` leads, or why it is not followed: the one rule for every link, on
// the way to a folder and to a file alike.
struct LinkTarget {
  std::filesystem::path target;
  std::optional<PathRefusal> refusal;
};

LinkTarget linkTarget(const FileDescriptor& link, const struct stat& info, const std::filesystem::path& here,
                      const std::filesystem::path& via, int& linksFollowed) {
  // A link of someone else's could steer the files into a folder of that user's choosing.
  if (!FolderHandle::acceptsOwner(info.st_uid))
    return {{}, PathRefusal::because(Reason::anotherUsersLink, here, EPERM, info.st_uid, via)};
  if (++linksFollowed > FolderHandle::kMostLinksFollowed) return {{}, refusalFor(ELOOP, here, via)};
  const auto target = readLinkTarget(link.get());
  if (!target || target->empty()) return {{}, refusalFor(target ? ENOENT : errno, here, via)};
  return {*target, std::nullopt};
}

}  // namespace

// The walk of FolderHandle::open: each part is opened below the one before it and never through a
// link; a link is read as an object of its own (whose it is, where it leads) and its target
// walked the same way.
class FolderWalk {
 public:
  FolderWalk(const std::filesystem::path& path, FolderHandle::Use use) : path_(path), use_(use) {}

  std::optional<PathRefusal> start(const FolderHandle* base) {
    std::filesystem::path working;
    if (path_.is_absolute()) {
      current_ = openRoot();
      reached_ = "/";
    } else if (base) {
      current_.reset(::fcntl(base->descriptor(), F_DUPFD_CLOEXEC, 0));
      reached_ = base->reached();
      openToOthers_ = base->openToOthers_;
    } else {
      // Walked from the root: a working folder reached through a folder others may write is
      // known as such.
      std::error_code error;
      working = std::filesystem::current_path(error);
      if (error) return refusalFor(error.value(), ".", {});
      current_ = openRoot();
      reached_ = "/";
    }
    if (!current_) return refusalFor(errno, reached_, {});
    if (::fstat(current_.get(), &info_) != 0) return refusalFor(errno, reached_, {});
    noteWhetherOpenToOthers(reached_);
    prepend(path_, true);
    prepend(working, true);
    return std::nullopt;
  }

  // Walks every part; the folder reached is left in current_ with its status in info_.
  std::optional<PathRefusal> walk() {
    while (!parts_.empty()) {
      const Part part = std::move(parts_.front());
      parts_.pop_front();
      if (part.name == ".") continue;
      if (auto refused = step(part)) return refused;
    }
    return std::nullopt;
  }

  // The folder reached, held as its use asks; or why it is refused.
  FolderOpening finish() {
    FolderOpening result;
    if (auto refused = checkTheFolderItself()) {
      result.refusal = std::move(*refused);
      return result;
    }
    FileDescriptor opened = openForReading();
    if (!opened) {
      result.refusal = std::move(refusalOfOpen_);
      return result;
    }
    mode_t mode = info_.st_mode & 07777;
    if (auto refused = applyUse(opened, mode)) {
      result.refusal = std::move(*refused);
      return result;
    }
    result.folder = FolderHandle(std::move(opened), path_, reached_, info_.st_uid, mode, std::move(openToOthers_));
    return result;
  }

 private:
  void prepend(const std::filesystem::path& path, bool asWritten) {
    std::deque<Part> added;
    for (const auto& component : path.relative_path()) {
      if (!component.empty()) added.push_back({component.string(), asWritten});
    }
    parts_.insert(parts_.begin(), added.begin(), added.end());
  }

  void noteWhetherOpenToOthers(const std::filesystem::path& here) {
    if (!openToOthers_ && othersMayRenameIn(info_, user_))
      openToOthers_ = PathRefusal::because(Reason::openToOtherUsers, here, EPERM, info_.st_uid, via_);
  }

  bool keepsPrivate() const {
    return use_ == FolderHandle::Use::privateFolder || use_ == FolderHandle::Use::programFolder;
  }

  // Why a folder for another program is refused: a folder on the way, or the folder itself, that
  // others may write. Asked before anything is made or changed, so a refusal leaves all as it was.
  std::optional<PathRefusal> refusedForAnotherProgram() const {
    if (use_ == FolderHandle::Use::programFolder && openToOthers_) return openToOthers_;
    return std::nullopt;
  }

  // Opens one part below the folder reached.
  FileDescriptor openPart(const Part& part) {
    return FileDescriptor(::openat(current_.get(), part.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }

  // Makes the missing part `here`; one that cannot be made is told by the folder that refused it
  // (in unmadeRefusal_).
  FileDescriptor makePart(const Part& part, const std::filesystem::path& here) {
    if (::mkdirat(current_.get(), part.name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
      const int error = errno;
      struct stat folder {};
      if (::fstat(current_.get(), &folder) == 0) {
        unmadeRefusal_ = WriteRefusal::inFolder(folder, reached_, error);
        unmadeRefusal_->unmade = here;
        unmadeRefusal_->via = via_;
      }
      errno = error;
      return {};
    }
    return openPart(part);
  }

  std::optional<PathRefusal> step(const Part& part) {
    const std::filesystem::path here = part.name == ".." ? reached_.parent_path() : reached_ / part.name;
    FileDescriptor next = openPart(part);
    if (!next && errno == ENOENT && part.asWritten && keepsPrivate()) {
      if (auto refused = refusedForAnotherProgram()) return refused;
      next = makePart(part, here);
    }
    if (!next) {
      if (unmadeRefusal_) return std::exchange(unmadeRefusal_, std::nullopt);
      const int error = errno;
      // A name is looked up in the folder reached: refused the search, that folder cannot be entered.
      PathRefusal refused = refusalFor(error, error == EACCES ? reached_ : here, via_);
      refused.namedByLink = !part.asWritten;
      return refused;
    }
    if (::fstat(next.get(), &info_) != 0) return refusalFor(errno, here, via_);
    if (S_ISLNK(info_.st_mode)) return followLink(next, here);
    if (!S_ISDIR(info_.st_mode)) {
      PathRefusal refused = PathRefusal::because(Reason::notAFolder, here, ENOTDIR, 0, via_);
      refused.namedByLink = !part.asWritten;
      return refused;
    }
    // Checked on what was opened, not on what the name showed a moment before.
    if (!FolderHandle::acceptsOwner(info_.st_uid))
      return PathRefusal::because(Reason::anotherUsersFolder, here, EPERM, info_.st_uid, via_);
    current_ = std::move(next);
    reached_ = here;
    noteWhetherOpenToOthers(here);
    return std::nullopt;
  }

  std::optional<PathRefusal> followLink(const FileDescriptor& link, const std::filesystem::path& here) {
    auto followed = linkTarget(link, info_, here, via_, linksFollowed_);
    if (followed.refusal) return std::move(followed.refusal);
    const std::filesystem::path& targetPath = followed.target;
    prepend(targetPath, false);
    if (targetPath.is_absolute()) {
      current_ = openRoot();
      if (!current_) return refusalFor(errno, "/", here);
      reached_ = "/";
    }
    via_ = here;
    return std::nullopt;
  }

  std::optional<PathRefusal> checkTheFolderItself() const {
    if (use_ != FolderHandle::Use::read && info_.st_uid != user_)
      return PathRefusal::because(Reason::anotherUsersFolder, reached_, EPERM, info_.st_uid, via_);
    return std::nullopt;
  }

  // A descriptor that can be read (listed, synchronized); a folder the user may only pass through
  // is still read through the one it has.
  FileDescriptor openForReading() {
    FileDescriptor opened(::openat(current_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened) return opened;
    if (use_ == FolderHandle::Use::read) return std::move(current_);
    refusalOfOpen_ = errno == EACCES ? PathRefusal::because(Reason::readOnly, reached_, EACCES, 0, via_)
                                     : refusalFor(errno, reached_, via_);
    return opened;
  }

  std::optional<PathRefusal> applyUse(const FileDescriptor& opened, mode_t& mode) const {
    if (auto refused = refusedForAnotherProgram()) return refused;
    if (keepsPrivate()) {
      // What the user took from themselves (a folder made read-only to keep it as it is) is theirs
      // to give back, not ours: such a folder is refused as it is, before group and other lose
      // their access to it, so a refusal leaves its mode untouched.
      if ((mode & kPrivateFolderMode) != kPrivateFolderMode)
        return PathRefusal::because(Reason::readOnly, reached_, EACCES, 0, via_);
      if (mode != (mode & kPrivateFolderMode)) {
        if (::fchmod(opened.get(), mode & kPrivateFolderMode) != 0) return refusalFor(errno, reached_, via_);
        mode &= kPrivateFolderMode;
      }
    } else if (use_ == FolderHandle::Use::linkTarget && (mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
      return PathRefusal::because(Reason::readOnly, reached_, EACCES, 0, via_);
    }
    return std::nullopt;
  }

  const std::filesystem::path& path_;
  const FolderHandle::Use use_;
  const uid_t user_ = ::geteuid();
  std::deque<Part> parts_;
  FileDescriptor current_;
  struct stat info_ {};
  std::filesystem::path reached_;
  std::filesystem::path via_;
  int linksFollowed_ = 0;
  std::optional<PathRefusal> openToOthers_;
  PathRefusal refusalOfOpen_;
  std::optional<PathRefusal> unmadeRefusal_;
};

bool FolderHandle::acceptsOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

bool FolderHandle::isWritableByUser() const {
  return owner_ == ::geteuid() && (mode_ & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
}

void FolderHandle::setCheckedHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard lock(gHookMutex);
  gCheckedHook = std::move(hook);
}

void FolderHandle::aboutToUse(std::string_view name) const { runCheckedHook(name.empty() ? path_ : path_ / name); }

FolderOpening FolderHandle::open(const std::filesystem::path& path, Use use, const FolderHandle* base) {
  FolderWalk walk(path, use);
  FolderOpening result;
  auto refused = walk.start(base);
  if (!refused) refused = walk.walk();
  if (refused) {
    result.refusal = std::move(*refused);
    return result;
  }
  result = walk.finish();
  if (result) runCheckedHook(path);
  return result;
}

FileOpening FolderHandle::openFile(std::string_view name, int flags, mode_t mode) const {
  FileOpening result;
  const std::filesystem::path where = reached_ / name;
  aboutToUse(name);
  result.file.reset(::openat(descriptor(), std::string(name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
  if (!result.file) {
    const int error = errno;
    // The name is never followed: a link in its place is refused as a link, for every caller alike.
    result.refusal = error == ELOOP ? PathRefusal::because(Reason::symbolicLink, where, ELOOP) : refusalFor(error, where, {});
    return result;
  }
  struct stat info {};
  if (::fstat(result.file.get(), &info) != 0) {
    result.refusal = refusalFor(errno, where, {});
    result.file.reset();
    return result;
  }
  if (!acceptsOwner(info.st_uid)) {
    result.refusal = PathRefusal::because(Reason::anotherUsersFile, where, EPERM, info.st_uid);
    result.file.reset();
    errno = EPERM;
    return result;
  }
  result.owner = info.st_uid;
  return result;
}

FileLocation FolderHandle::locate(const std::filesystem::path& file, Use folderUse, Use targetUse) {
  FileLocation place;
  auto opening = open(file.has_parent_path() ? file.parent_path() : ".", folderUse);
  if (!opening) {
    place.refusal = std::move(opening.refusal);
    return place;
  }
  FolderHandle folder = std::move(*opening.folder);
  std::string name = file.filename().string();
  for (int linksFollowed = 0;;) {
    FileDescriptor entry(::openat(folder.descriptor(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // What is there (or nothing) is for the caller to open.
    if (!entry || ::fstat(entry.get(), &info) != 0) break;
    if (!S_ISLNK(info.st_mode)) {
      place.owner = info.st_uid;
      break;
    }
    const auto here = folder.reached() / name;
    place.behindLink = true;
    auto followed = linkTarget(entry, info, here, {}, linksFollowed);
    if (followed.refusal) {
      place.refusal = std::move(followed.refusal);
      return place;
    }
    const std::filesystem::path& target = followed.target;
    const auto targetName = target.filename();
    // A link to a folder holds no file.
    if (targetName.empty() || targetName == "." || targetName == "..") {
      place.refusal = PathRefusal::because(Reason::failed, here, EISDIR);
      return place;
    }
    auto behind = open(target.has_parent_path() ? target.parent_path() : ".", targetUse, &folder);
    if (!behind) {
      place.refusal = std::move(behind.refusal);
      if (place.refusal->via.empty()) place.refusal->via = here;
      return place;
    }
    folder = std::move(*behind.folder);
    name = targetName.string();
  }
  place.folder = std::move(folder);
  place.name = std::move(name);
  return place;
}

bool FolderHandle::removeFile(std::string_view name) const {
  aboutToUse(name);
  return ::unlinkat(descriptor(), std::string(name).c_str(), 0) == 0;
}

bool FolderHandle::replaceFile(std::string_view name, std::string_view bytes, mode_t mode, std::string* errorText,
                               const std::function<bool()>& beforeReplace) const {
  aboutToUse(name);
  return writeFileAtomicallyAt(descriptor(), std::string(name), bytes, mode, errorText, beforeReplace);
}

std::optional<std::vector<std::string>> FolderHandle::list() const {
  struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
  };
  aboutToUse();
  // A listing of its own: the stream reads on from where it stands, and closes what it holds.
  FileDescriptor listing(::openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return std::nullopt;
  std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(listing.get()));
  if (!directory) return std::nullopt;
  listing.release();  // the directory stream owns it now
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::nullopt;
  return names;
}

std::optional<std::filesystem::path> FolderHandle::pathForAnotherProgram(PathRefusal* refusal) const {
  if (openToOthers_) {
    if (refusal) *refusal = *openToOthers_;
    errno = openToOthers_->systemError;
    return std::nullopt;
  }
  return reached_;
}

}  // namespace nimbra
