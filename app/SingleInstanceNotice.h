#pragma once

#include <filesystem>
#include <vector>

#include <QString>

#include "platform/PathRefusal.h"

namespace nimbra {

// What a window that could not take the one-per-user lock tells the user: that it runs alone, so
// a second start opens a second window, and which folders could not hold the lock and why.
struct SingleInstanceNotice {
  // A folder tried for the lock, and why it was not used.
  struct RefusedFolder {
    std::filesystem::path folder;
    PathRefusal refusal;
  };

  // In the interface language; names the first two folders refused (there are at most two: the
  // runtime folder and the fallback under the temporary folder).
  static QString runsAlone(const std::vector<RefusedFolder>& refused);
};

}  // namespace nimbra
