#pragma once

#include <filesystem>
#include <vector>

namespace nimbra::trust {

// The NSS databases of one user: the shared one of Chromium and GTK programs, and each Firefox
// profile's.
struct NssDatabaseLocations {
  // $HOME/.pki/nssdb: the one database we create when it is missing.
  std::filesystem::path userDatabase;
  // Each Firefox profile folder named in a profiles.ini that already holds a cert9.db. Folders
  // read from profiles.ini are never given a database of ours.
  std::vector<std::filesystem::path> firefoxProfiles;

  // Every folder that holds a database now, user database first.
  std::vector<std::filesystem::path> existingDatabases() const;
};

// Looks in `home` for the user database and for profiles.ini of Firefox as packaged by Debian,
// the Snap and the Flatpak.
NssDatabaseLocations findNssDatabases(const std::filesystem::path& home);

// Whether the folder holds an NSS database of this user: a regular cert9.db (not a link) in a
// folder owned by the user running us.
bool holdsNssDatabase(const std::filesystem::path& folder);

}  // namespace nimbra::trust
