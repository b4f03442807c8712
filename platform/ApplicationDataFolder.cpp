#include "platform/ApplicationDataFolder.h"

#include <cerrno>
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

FolderOpening openApplicationDataFolder() {
  return FolderHandle::open(applicationDataFolderPath(), FolderHandle::Use::privateFolder);
}

bool ensurePrivateFolder(const std::filesystem::path& folder, std::error_code* error, PathRefusal* refusal) {
  auto opening = FolderHandle::open(folder, FolderHandle::Use::programFolder);
  if (opening) {
    if (!opening.folder->pathForAnotherProgram(&opening.refusal)) opening.folder.reset();
  }
  if (!opening) {
    if (error) *error = opening.refusal.errorCode();
    if (refusal) *refusal = opening.refusal;
    errno = opening.refusal.systemError;
    return false;
  }
  if (error) error->clear();
  return true;
}

}  // namespace nimbra
