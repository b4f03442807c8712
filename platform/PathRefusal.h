#pragma once

#include <sys/types.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace nimbra {

// Why a folder (or a file in it) was not used, with the part of its path that decided it, so that
// the words shown to the user can name that part and say what is wrong with it.
struct PathRefusal {
  enum class Reason {
    // A folder on the way, or the folder itself, belongs to another user; for writing, the folder
    // itself must be the user's own (root's, left by a run under sudo, is read, never written).
    anotherUsersFolder,
    // The file itself belongs to another user.
    anotherUsersFile,
    // A symbolic link on the way belongs to another user (planted in a shared folder).
    anotherUsersLink,
    // The user took the write permission (or any owner permission) from the folder.
    readOnly,
    // A part of the path is not there and is not made (it lies behind a link: a disk not mounted).
    missing,
    // A part of the path that should be a folder is something else.
    notAFolder,
    // A folder on the way that another user may write and that lacks the sticky bit: they may
    // rename what follows it, so its path is not handed to another program to open.
    openToOtherUsers,
    // A symbolic link where what is handed to another program must be the real folder or file (a
    // Firefox profile, its cert9.db), or one that leads out of the folder it was named in.
    symbolicLink,
    // The user may not make or replace anything in the folder, though it is no read-only folder of
    // theirs nor another user's: root's, or an access list or attribute refuses.
    notWritable,
    // The system refused for a reason of its own (`systemError`).
    failed,
  };

  Reason reason = Reason::failed;
  // The part of the path that was refused, as reached (links followed up to it).
  std::filesystem::path where;
  // The last link followed on the way to `where`, when it was reached through one.
  std::filesystem::path via;
  // Whose it is, for another user's folder, file or link (and a folder open to other users).
  uid_t owner = 0;
  // The error number a caller that only knows error numbers is given.
  int systemError = 0;
  // Whether `where` was named by a link's target rather than by the path asked for: missing, it is
  // a disk not mounted or a folder the user has yet to make, not a folder this program makes.
  bool namedByLink = false;
  // The missing part of the path, below `where`, that was to be made in `where` when `where`
  // refused it (the reason says why); empty when nothing was to be made.
  std::filesystem::path unmade = {};

  static PathRefusal because(Reason reason, std::filesystem::path where, int systemError, uid_t owner = 0,
                             std::filesystem::path via = {}) {
    PathRefusal refused;
    refused.reason = reason;
    refused.where = std::move(where);
    refused.via = std::move(via);
    refused.owner = owner;
    refused.systemError = systemError;
    return refused;
  }

  std::error_code errorCode() const { return {systemError, std::generic_category()}; }

  friend bool operator==(const PathRefusal&, const PathRefusal&) = default;
};

}  // namespace nimbra
