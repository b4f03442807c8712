#pragma once

#include <filesystem>
#include <string>

#include "platform/PathRefusal.h"

namespace nimbra {

// The words for a folder or file that was not used, in the interface language: which part of its
// path and what is wrong with it, so the user can act (a folder of another user's, a link planted
// by someone else, a folder made read-only, a disk not mounted).
struct PathRefusalText {
  // The path with the user's own folder as "~", so that it still fits a notice.
  static std::string displayedPath(const std::filesystem::path& path);
  // Why `subject` (the folder or file the sentence names) was refused, as a clause of that
  // sentence; the refused part is named when it is not the subject itself.
  static std::string reason(const PathRefusal& refusal, const std::filesystem::path& subject);
  // Why an operation on `where` failed with the system's error number, as a clause of a sentence
  // about `subject`: the cases a user can act on in words (no permission, a read-only file system,
  // a full disk, a part missing), any other by its number, never the system's English text.
  static std::string systemReason(int systemError, const std::filesystem::path& where,
                                  const std::filesystem::path& subject);
  // The owner's user name, or the number when the system knows no name for it.
  static std::string ownerName(uid_t owner);
};

}  // namespace nimbra
