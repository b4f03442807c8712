#include "platform/FolderHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/DescriptorIO.h"

namespace nimbra {
namespace {

using Reason = PathRefusal::Reason;

constexpr mode_t kPrivateFolderMode = 0700;

std::mutex gHookMutex;
std::function<void(const std::filesystem::path&)> gCheckedHook;

// What an error number from looking up `where` tells the user.
PathRefusal refusalFor(int error, std::filesystem::path where, const std::filesystem::path& via) {
  switch (error) {
    case ENOENT: return PathRefusal::because(Reason::missing, std::move(where), ENOENT, 0, via);
    case ENOTDIR: return PathRefusal::because(Reason::notAFolder, std::move(where), ENOTDIR, 0, via);
    default: return PathRefusal::because(Reason::failed, std::move(where), error, 0, via);
  }
}

// One name still to walk; `asWritten` when it comes from the path asked for rather than from a
// link's target (only those are made when missing).
struct Part {
  std::string name;
  bool asWritten = true;
};

void prepend(std::deque<Part>& parts, const std::filesystem::path& path, bool asWritten) {
  std::deque<Part> added;
  for (const auto& component : path.relative_path()) {
    if (!component.empty()) added.push_back({component.string(), asWritten});
  }
  parts.insert(parts.begin(), added.begin(), added.end());
}

FileDescriptor openRoot() { return FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

}  // namespace

bool FolderHandle::isWritableByUser() const {
  return owner_ == ::geteuid() && (mode_ & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
}

void FolderHandle::setCheckedHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard lock(gHookMutex);
  gCheckedHook = std::move(hook);
}

FolderOpening FolderHandle::open(const std::filesystem::path& path, Use use, const FolderHandle* base) {
  const uid_t user = ::geteuid();
  const auto usersOrRoots = [user](uid_t owner) { return owner == user || owner == 0; };
  FolderOpening result;
  const auto refuse = [&](PathRefusal refused) {
    result.refusal = std::move(refused);
    return std::move(result);
  };

  // Every part is opened below the one before it and never through a link: a link is read as an
  // object of its own (whose it is, where it leads) and its target walked the same way.
  FileDescriptor current;
  std::filesystem::path reached;
  if (path.is_absolute()) {
    current = openRoot();
    reached = "/";
  } else if (base) {
    current.reset(::fcntl(base->descriptor(), F_DUPFD_CLOEXEC, 0));
    reached = base->reached();
  } else {
    current.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::error_code ignored;
    reached = std::filesystem::current_path(ignored);
  }
  if (!current) return refuse(refusalFor(errno, reached, {}));
  struct stat info {};
  if (::fstat(current.get(), &info) != 0) return refuse(refusalFor(errno, reached, {}));

  std::deque<Part> parts;
  prepend(parts, path, true);
  std::filesystem::path via;
  int linksFollowed = 0;
  while (!parts.empty()) {
    const Part part = std::move(parts.front());
    parts.pop_front();
    if (part.name == ".") continue;
    const std::filesystem::path here = part.name == ".." ? reached.parent_path() : reached / part.name;
    FileDescriptor next(::openat(current.get(), part.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next && errno == ENOENT && part.asWritten && use == Use::privateFolder) {
      if (::mkdirat(current.get(), part.name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return refuse(refusalFor(errno, here, via));
      next.reset(::openat(current.get(), part.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next) {
      PathRefusal refused = refusalFor(errno, here, via);
      refused.namedByLink = !part.asWritten;
      return refuse(std::move(refused));
    }
    if (::fstat(next.get(), &info) != 0) return refuse(refusalFor(errno, here, via));
    if (S_ISLNK(info.st_mode)) {
      // A link of someone else's could steer the files into a folder of that user's choosing.
      if (!usersOrRoots(info.st_uid))
        return refuse(PathRefusal::because(Reason::anotherUsersLink, here, EPERM, info.st_uid, via));
      if (++linksFollowed > kMostLinksFollowed) return refuse(refusalFor(ELOOP, here, via));
      const auto target = readLinkTarget(next.get());
      if (!target || target->empty()) return refuse(refusalFor(target ? ENOENT : errno, here, via));
      const std::filesystem::path targetPath(*target);
      prepend(parts, targetPath, false);
      if (targetPath.is_absolute()) {
        current = openRoot();
        if (!current) return refuse(refusalFor(errno, "/", here));
        reached = "/";
      }
      via = here;
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      PathRefusal refused = PathRefusal::because(Reason::notAFolder, here, ENOTDIR, 0, via);
      refused.namedByLink = !part.asWritten;
      return refuse(std::move(refused));
    }
    // Checked on what was opened, not on what the name showed a moment before.
    if (!usersOrRoots(info.st_uid))
      return refuse(PathRefusal::because(Reason::anotherUsersFolder, here, EPERM, info.st_uid, via));
    current = std::move(next);
    reached = here;
  }

  const std::filesystem::path& folder = reached;
  if (use != Use::read && info.st_uid != user)
    return refuse(PathRefusal::because(Reason::anotherUsersFolder, folder, EPERM, info.st_uid, via));
  // A descriptor that can be read (listed, synchronized); a folder the user may only pass through
  // is still read through the one it has.
  FileDescriptor opened(::openat(current.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened) {
    if (use != Use::read) {
      return refuse(errno == EACCES ? PathRefusal::because(Reason::readOnly, folder, EACCES, 0, via)
                                    : refusalFor(errno, folder, via));
    }
    opened = std::move(current);
  }
  mode_t mode = info.st_mode & 07777;
  if (use == Use::privateFolder) {
    // Group and other lose their access; what the user took from themselves (a folder made
    // read-only to keep it as it is) is theirs to give back, not ours.
    if (mode != (mode & kPrivateFolderMode)) {
      if (::fchmod(opened.get(), mode & kPrivateFolderMode) != 0) return refuse(refusalFor(errno, folder, via));
      mode &= kPrivateFolderMode;
    }
    if ((mode & kPrivateFolderMode) != kPrivateFolderMode)
      return refuse(PathRefusal::because(Reason::readOnly, folder, EACCES, 0, via));
  } else if (use == Use::linkTarget && (mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
    return refuse(PathRefusal::because(Reason::readOnly, folder, EACCES, 0, via));
  }
  result.folder = FolderHandle(std::move(opened), path, folder, info.st_uid, mode);
  std::function<void(const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(gHookMutex);
    hook = gCheckedHook;
  }
  if (hook) hook(path);
  return result;
}

}  // namespace nimbra
