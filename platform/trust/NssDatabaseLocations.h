#pragma once

#include <filesystem>
#include <vector>

#include "platform/PathRefusal.h"

namespace nimbra::trust {

// A folder that holds an NSS database certutil is not given, and why (the part of its path, or
// the folder or its cert9.db, that decided it).
struct RefusedNssDatabase {
  std::filesystem::path folder;
  PathRefusal refusal;

  friend bool operator==(const RefusedNssDatabase&, const RefusedNssDatabase&) = default;
};

// The NSS databases of one user: the shared one of Chromium and GTK programs, and each Firefox
// profile's.
struct NssDatabaseLocations {
  // $HOME/.pki/nssdb: the one database we create when it is missing.
  std::filesystem::path userDatabase;
  // Each Firefox profile folder named in a profiles.ini that already holds a cert9.db, by its
  // canonical path, each once. Folders read from profiles.ini are never given a database of ours.
  std::vector<std::filesystem::path> firefoxProfiles;
  // Each Firefox profile folder named in a profiles.ini that may hold a database but is left
  // alone (see findNssDatabases), by the path it was named with, each once, in the order found.
  std::vector<RefusedNssDatabase> refusedFirefoxProfiles;

  // Every folder that holds a database now, user database first.
  std::vector<std::filesystem::path> existingDatabases() const;
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// `home`/.config.
std::filesystem::path userConfigFolder(const std::filesystem::path& home);

// The folders where Firefox keeps profiles.ini: under `configFolder` (where a current Firefox
// puts a new user's profiles), ~/.mozilla (where an older one did), and the Snap's and the
// Flatpak's.
std::vector<std::filesystem::path> firefoxFolders(const std::filesystem::path& home,
                                                  const std::filesystem::path& configFolder);

// Looks in `home` for the user database, and in every Firefox folder for profiles.ini (read
// through its folder as checked) and the profiles it names. A named profile that is not there,
// or holds no cert9.db, is no database; one that may hold a database counts only when it passes
// the checks a folder of ours must pass (checkNssDatabase), is a real folder of this user (a
// symbolic link in its place is refused), and, named inside a Firefox folder, is still inside it
// once every link is resolved. One that does not is listed as refused, with why. An empty
// `configFolder` means `home`/.config.
NssDatabaseLocations findNssDatabases(const std::filesystem::path& home,
                                      const std::filesystem::path& configFolder = {});

// What a folder holds for certutil, which opens the database by path.
struct NssDatabaseCheck {
  enum class State {
    absent,   // no folder, or no cert9.db in it: nothing to read, and a database may be made
    usable,   // a database certutil may be given
    refused,  // a database may be there, but certutil is not given it: `refusal` says why
  };
  State state = State::absent;
  PathRefusal refusal;
};

// Whether the folder holds an NSS database of this user that certutil may be given by path: a
// regular cert9.db (not a link) in a folder owned by the user running us, with no folder on the
// way that other users may write (FolderHandle::pathForAnotherProgram). Nothing is made or
// changed. A way that cannot be walked (a folder or link of another user's, no permission) is
// refused: whatever is behind it is not ours to tell apart from nothing.
NssDatabaseCheck checkNssDatabase(const std::filesystem::path& folder);

// checkNssDatabase(folder) finds a usable database.
bool holdsNssDatabase(const std::filesystem::path& folder);

}  // namespace nimbra::trust
