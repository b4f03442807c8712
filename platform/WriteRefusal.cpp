#include "platform/WriteRefusal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nimbra {
namespace {

using Reason = PathRefusal::Reason;

bool isRefusal(int systemError) { return systemError == EACCES || systemError == EPERM; }

}  // namespace

PathRefusal WriteRefusal::inFolder(const struct stat& folder, const std::filesystem::path& path, int systemError) {
  if (!isRefusal(systemError)) return PathRefusal::because(Reason::failed, path, systemError);
  const uid_t user = ::geteuid();
  // Root is stopped by no mode: what refuses it is an attribute or a security module.
  if (user == 0) return PathRefusal::because(Reason::notWritable, path, systemError, folder.st_uid);
  if (folder.st_uid == user) {
    // The owner took the write (or search) permission from their own folder.
    if ((folder.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
      return PathRefusal::because(Reason::readOnly, path, systemError, folder.st_uid);
    return PathRefusal::because(Reason::notWritable, path, systemError, folder.st_uid);
  }
  if (folder.st_uid != 0) return PathRefusal::because(Reason::anotherUsersFolder, path, systemError, folder.st_uid);
  return PathRefusal::because(Reason::notWritable, path, systemError, 0);
}

PathRefusal WriteRefusal::ofFile(const std::filesystem::path& file, int systemError) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  switch (systemError) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR: break;
    // A file system or disk refuses every file of the folder alike.
    case EROFS:
    case ENOSPC:
    case EDQUOT: return PathRefusal::because(Reason::failed, folder, systemError);
    default: return PathRefusal::because(Reason::failed, file, systemError);
  }
  // The first part of the folder's path that is missing, no folder, or cannot be entered.
  std::filesystem::path part;
  for (const auto& component : folder) {
    part /= component;
    struct stat status {};
    if (::stat(part.c_str(), &status) != 0) {
      if (errno == ENOENT) return PathRefusal::because(Reason::missing, part, ENOENT);
      return PathRefusal::because(Reason::failed, part, errno);
    }
    if (!S_ISDIR(status.st_mode)) return PathRefusal::because(Reason::notAFolder, part, ENOTDIR);
    if (part == folder) break;
    if (::faccessat(AT_FDCWD, part.c_str(), X_OK, AT_EACCESS) != 0)
      return PathRefusal::because(Reason::failed, part, EACCES);
  }
  struct stat status {};
  if (!isRefusal(systemError) || ::stat(folder.c_str(), &status) != 0)
    return PathRefusal::because(Reason::failed, file, systemError);
  // In a folder with the sticky bit, only the owner of a file (or of the folder) may replace it.
  struct stat existing {};
  if ((status.st_mode & S_ISVTX) && ::lstat(file.c_str(), &existing) == 0 && existing.st_uid != ::geteuid() &&
      status.st_uid != ::geteuid())
    return PathRefusal::because(Reason::anotherUsersFile, file, systemError, existing.st_uid);
  return inFolder(status, folder, systemError);
}

}  // namespace nimbra
