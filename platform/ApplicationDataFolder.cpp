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
  FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) return fail(errno);
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return fail(errno);
  // Someone else's folder (a shared one like /tmp) cannot be made private by us.
  if (info.st_uid != ::geteuid()) return fail(EPERM);
  if ((info.st_mode & 07777) != kPrivateFolderMode && ::fchmod(opened.get(), kPrivateFolderMode) != 0)
    return fail(errno);
  if (error) error->clear();
  return true;
}

std::optional<std::filesystem::path> ensureApplicationDataFolder() {
  auto folder = applicationDataFolderPath();
  if (!ensurePrivateFolder(folder)) return std::nullopt;
  return folder;
}

}  // namespace nimbra
