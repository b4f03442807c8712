#include "platform/trust/NssDatabaseLocations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/trust/CertificateBytes.h"
#include "platform/trust/FirefoxProfiles.h"

namespace nimbra::trust {
namespace {

constexpr std::size_t kLargestProfilesIni = 1024 * 1024;

}  // namespace

bool holdsNssDatabase(const std::filesystem::path& folder) {
  struct stat folderInfo{};
  struct stat databaseInfo{};
  if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return false;
  if (folderInfo.st_uid != ::geteuid()) return false;
  const std::filesystem::path database = folder / "cert9.db";
  return ::lstat(database.c_str(), &databaseInfo) == 0 && S_ISREG(databaseInfo.st_mode);
}

std::vector<std::filesystem::path> NssDatabaseLocations::existingDatabases() const {
  std::vector<std::filesystem::path> folders;
  if (holdsNssDatabase(userDatabase)) folders.push_back(userDatabase);
  for (const auto& profile : firefoxProfiles) {
    std::error_code error;
    const bool known = std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
      return std::filesystem::equivalent(folder, profile, error);
    });
    if (!known && holdsNssDatabase(profile)) folders.push_back(profile);
  }
  return folders;
}

NssDatabaseLocations findNssDatabases(const std::filesystem::path& home) {
  NssDatabaseLocations locations;
  locations.userDatabase = home / ".pki" / "nssdb";
  const std::filesystem::path firefoxFolders[] = {
      home / ".mozilla" / "firefox",
      home / "snap" / "firefox" / "common" / ".mozilla" / "firefox",
      home / ".var" / "app" / "org.mozilla.firefox" / ".mozilla" / "firefox",
  };
  for (const auto& folder : firefoxFolders) {
    std::string ini;
    if (!readSmallFile(folder / "profiles.ini", kLargestProfilesIni, ini)) continue;
    for (auto& profile : firefoxProfileFolders(ini, folder)) {
      if (holdsNssDatabase(profile)) locations.firefoxProfiles.push_back(std::move(profile));
    }
  }
  return locations;
}

}  // namespace nimbra::trust
