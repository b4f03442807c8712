#include "platform/ApplicationDataFolder.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/ApplicationIdentity.h"

namespace nimbra {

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

bool ensurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return false;
  return ::chmod(folder.c_str(), 0700) == 0;
}

std::optional<std::filesystem::path> ensureApplicationDataFolder() {
  auto folder = applicationDataFolderPath();
  if (!ensurePrivateFolder(folder)) return std::nullopt;
  return folder;
}

}  // namespace nimbra
