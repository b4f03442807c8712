#include "platform/ApplicationDataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ApplicationIdentity.h"
#include "platform/FileDescriptor.h"

namespace nimbra {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
// As many as the kernel follows in one path.
constexpr int kMostLinksFollowed = 40;

}  // namespace

std::filesystem::path applicationDataFolderPath() {
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / std::string(kApplicationFolderName);
}

bool ensurePrivateFolder(const std::filesystem::path& folder, std::error_code* error) {
  auto fail = [&](int code) {
    if (error) *error = std::error_code(code, std::generic_category());
    errno = code;
    return false;
  };
  std::filesystem::path partial;
  for (const auto& component : folder) {
    partial /= component;
    if (::mkdir(partial.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return fail(errno);
  }
  const uid_t user = ::geteuid();
  // A folder kept elsewhere through a link (dotfiles managers, a larger disk) is followed, but only
  // a link of this user's own: one planted by someone else in a shared folder such as /tmp could
  // otherwise steer the files into a folder of the planter's choosing.
  std::filesystem::path real = folder;
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (::lstat(real.c_str(), &link) != 0) return fail(errno);
    if (!S_ISLNK(link.st_mode)) break;
    if (link.st_uid != user) return fail(EPERM);
    if (hops == kMostLinksFollowed) return fail(ELOOP);
    std::error_code readError;
    const auto target = std::filesystem::read_symlink(real, readError);
    if (readError) return fail(readError.value());
    real = target.is_absolute() ? target : real.parent_path() / target;
  }
  // Opened without following: what a link swapped in after the look above leads to is refused.
  FileDescriptor opened(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) return fail(errno);
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return fail(errno);
  // Someone else's folder (a shared one like /tmp) cannot be made private by us.
  if (info.st_uid != user) return fail(EPERM);
  // Group and other lose their access; what the user took from themselves (a folder made
  // read-only to keep it as it is) is theirs to give back, not ours.
  const mode_t mode = info.st_mode & 07777;
  if (mode != (mode & kPrivateFolderMode) && ::fchmod(opened.get(), mode & kPrivateFolderMode) != 0) return fail(errno);
  if ((mode & kPrivateFolderMode) != kPrivateFolderMode) return fail(EACCES);
  if (error) error->clear();
  return true;
}

std::optional<std::filesystem::path> ensureApplicationDataFolder() {
  auto folder = applicationDataFolderPath();
  if (!ensurePrivateFolder(folder)) return std::nullopt;
  return folder;
}

}  // namespace nimbra
