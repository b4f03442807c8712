#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "platform/PathRefusal.h"

namespace nimbra {

// Why something could not be made or replaced in a folder, told as the user can act on it: the
// folder itself (made read-only by its owner, another user's, root's), the part of the path that
// could not be entered or is missing, the file system. For words only: what is looked at by path
// here may have changed since the failure, and nothing is opened or decided by it.
struct WriteRefusal {
  // The folder `path`, with the status `folder`, refused to make an entry with `systemError`.
  static PathRefusal inFolder(const struct stat& folder, const std::filesystem::path& path, int systemError);
  // Writing `file` (a new file beside it renamed over it) failed with `systemError`: the part of its
  // path that refused and why.
  static PathRefusal ofFile(const std::filesystem::path& file, int systemError);
};

}  // namespace nimbra
