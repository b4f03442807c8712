#include "platform/trust/NssDatabaseLocations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/DescriptorIO.h"
#include "platform/FolderHandle.h"
#include "platform/trust/CertificateBytes.h"
#include "platform/trust/FirefoxProfiles.h"

namespace nimbra::trust {
namespace {

constexpr std::size_t kLargestProfilesIni = 1024 * 1024;

// Whether `path` lies strictly below `folder`, comparing whole components.
bool liesBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// The profile folder certutil will be given, or none when a folder read from profiles.ini fails
// the checks: it must be a real folder of this user (never a link we would follow), and a folder
// named inside the Firefox folder must still be inside it once every link on the way is resolved.
// The canonical path also lets two profiles.ini that name the same folder count it once.
std::optional<std::filesystem::path> vettedProfileFolder(const std::filesystem::path& profile,
                                                         const std::filesystem::path& firefoxFolder) {
  struct stat info{};
  if (::lstat(profile.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  // The way as written, before the links on it are resolved away.
  if (!holdsNssDatabase(profile)) return std::nullopt;
  std::error_code error;
  const auto canonical = std::filesystem::canonical(profile, error);
  if (error) return std::nullopt;
  if (liesBelow(profile.lexically_normal(), firefoxFolder.lexically_normal())) {
    const auto canonicalFolder = std::filesystem::canonical(firefoxFolder, error);
    if (error || !liesBelow(canonical, canonicalFolder)) return std::nullopt;
  }
  return canonical;
}

// profiles.ini, read through its folder as checked (another user's folder, link or file on the way
// gives nothing).
bool readProfilesIni(const std::filesystem::path& firefoxFolder, std::string& contents) {
  const auto opening = FolderHandle::open(firefoxFolder, FolderHandle::Use::read);
  if (!opening) return false;
  const auto opened = opening.folder->openFile("profiles.ini", O_RDONLY | O_NONBLOCK);
  struct stat info{};
  if (!opened || ::fstat(opened.file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kLargestProfilesIni)
    return false;
  return readAtMost(opened.file.get(), kLargestProfilesIni, contents);
}

}  // namespace

bool holdsNssDatabase(const std::filesystem::path& folder) {
  // certutil opens the database by path: the way to it must be one nobody else can change (see
  // FolderHandle::pathForAnotherProgram), and the folder itself the user's own.
  const auto opening = FolderHandle::open(folder, FolderHandle::Use::read);
  if (!opening || opening.folder->owner() != ::geteuid() || !opening.folder->pathForAnotherProgram()) return false;
  struct stat databaseInfo{};
  return ::fstatat(opening.folder->descriptor(), "cert9.db", &databaseInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(databaseInfo.st_mode);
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

std::filesystem::path userConfigFolder(const std::filesystem::path& home) {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
  return home / ".config";
}

std::vector<std::filesystem::path> firefoxFolders(const std::filesystem::path& home,
                                                  const std::filesystem::path& configFolder) {
  const std::filesystem::path flatpak = home / ".var" / "app" / "org.mozilla.firefox";
  return {
      configFolder / "mozilla" / "firefox",
      home / ".mozilla" / "firefox",
      home / "snap" / "firefox" / "common" / ".mozilla" / "firefox",
      // The Flatpak gives Firefox its own XDG configuration folder; older builds used .mozilla.
      flatpak / "config" / "mozilla" / "firefox",
      flatpak / ".mozilla" / "firefox",
  };
}

NssDatabaseLocations findNssDatabases(const std::filesystem::path& home, const std::filesystem::path& configFolder) {
  NssDatabaseLocations locations;
  locations.userDatabase = home / ".pki" / "nssdb";
  for (const auto& folder : firefoxFolders(home, configFolder.empty() ? home / ".config" : configFolder)) {
    std::string ini;
    if (!readProfilesIni(folder, ini)) continue;
    for (const auto& named : firefoxProfileFolders(ini, folder)) {
      auto profile = vettedProfileFolder(named, folder);
      if (!profile) continue;
      const auto& known = locations.firefoxProfiles;
      if (std::find(known.begin(), known.end(), *profile) == known.end()) {
        locations.firefoxProfiles.push_back(std::move(*profile));
      }
    }
  }
  return locations;
}

}  // namespace nimbra::trust
