#pragma once

#include <filesystem>
#include <vector>

namespace nimbra::trust {

// The NSS databases of one user: the shared one of Chromium and GTK programs, and each Firefox
// profile's.
struct NssDatabaseLocations {
  // $HOME/.pki/nssdb: the one database we create when it is missing.
  std::filesystem::path userDatabase;
  // Each Firefox profile folder named in a profiles.ini that already holds a cert9.db, by its
  // canonical path, each once. Folders read from profiles.ini are never given a database of ours.
  std::vector<std::filesystem::path> firefoxProfiles;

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

// Looks in `home` for the user database, and in every Firefox folder for profiles.ini and the
// profiles it names. A named profile counts only when it passes the checks a folder of ours
// must pass: a real folder of this user (a symbolic link in its place is refused), one named
// inside a Firefox folder still inside it once every link is resolved, and a cert9.db of its own.
// An empty `configFolder` means `home`/.config.
NssDatabaseLocations findNssDatabases(const std::filesystem::path& home,
                                      const std::filesystem::path& configFolder = {});

// Whether the folder holds an NSS database of this user that certutil may be given by path: a
// regular cert9.db (not a link) in a folder owned by the user running us, with no folder on the way
// that other users may write (FolderHandle::pathForAnotherProgram).
bool holdsNssDatabase(const std::filesystem::path& folder);

}  // namespace nimbra::trust
