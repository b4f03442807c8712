#include "platform/trust/NssDatabaseLocations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

using Reason = PathRefusal::Reason;
using State = NssDatabaseCheck::State;

// The first symbolic link on the way from `folder` down to `path` (below it), or `path` itself
// when none is found there any more.
std::filesystem::path firstLinkBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::filesystem::path part = folder;
  for (const auto& name : path.lexically_relative(folder)) {
    part /= name;
    struct stat info{};
    if (::lstat(part.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return part;
  }
  return path;
}

// A profile named in profiles.ini: the folder certutil will be given, or why it is left alone, or
// neither when it holds no database. A usable database must also be a real folder (never a link
// we would follow), and a folder named inside the Firefox folder must still be inside it once every
// link on the way is resolved. The canonical path lets two profiles.ini that name the same folder
// count it once.
struct ProfileCheck {
  std::optional<std::filesystem::path> usable;
  std::optional<PathRefusal> refusal;
};

ProfileCheck checkProfileFolder(const std::filesystem::path& profile, const std::filesystem::path& firefoxFolder) {
  // The way as written, before the links on it are resolved away.
  const NssDatabaseCheck database = checkNssDatabase(profile);
  if (database.state == State::absent) return {};
  if (database.state == State::refused) return {std::nullopt, database.refusal};
  struct stat info{};
  if (::lstat(profile.c_str(), &info) != 0) return {};  // gone since the check
  if (S_ISLNK(info.st_mode)) return {std::nullopt, PathRefusal::because(Reason::symbolicLink, profile, ELOOP)};
  std::error_code error;
  const auto canonical = std::filesystem::canonical(profile, error);
  if (error) return {};
  if (liesBelow(profile.lexically_normal(), firefoxFolder.lexically_normal())) {
    const auto canonicalFolder = std::filesystem::canonical(firefoxFolder, error);
    if (error || !liesBelow(canonical, canonicalFolder)) {
      return {std::nullopt, PathRefusal::because(Reason::symbolicLink,
                                                 firstLinkBelow(profile.lexically_normal(), firefoxFolder), ELOOP)};
    }
  }
  return {canonical, std::nullopt};
}

// profiles.ini, read through its folder as checked; a missing folder or file is none (empty), and
// one that is there but cannot be read is refused with why.
std::optional<PathRefusal> readProfilesIni(const std::filesystem::path& firefoxFolder, std::string& contents) {
  contents.clear();
  const auto opening = FolderHandle::open(firefoxFolder, FolderHandle::Use::read);
  if (!opening) {
    const auto reason = opening.refusal.reason;
    if (reason == Reason::missing || reason == Reason::notAFolder) return std::nullopt;
    return opening.refusal;
  }
  const auto opened = opening.folder->openFile("profiles.ini", O_RDONLY | O_NONBLOCK);
  if (!opened) {
    if (opened.refusal.reason == Reason::missing) return std::nullopt;
    return opened.refusal;
  }
  const auto file = opening.folder->reached() / "profiles.ini";
  struct stat info{};
  if (::fstat(opened.file.get(), &info) != 0) {
    const int error = errno;
    return PathRefusal::because(Reason::failed, file, error);
  }
  if (!S_ISREG(info.st_mode))
    return PathRefusal::because(Reason::failed, file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  errno = 0;
  if (static_cast<std::uint64_t>(info.st_size) > kLargestProfilesIni ||
      !readAtMost(opened.file.get(), kLargestProfilesIni, contents)) {
    const int error = errno != 0 ? errno : EFBIG;
    contents.clear();
    return PathRefusal::because(Reason::failed, file, error);
  }
  return std::nullopt;
}

// Whether `a` and `b` name the same folder, as far as can be told.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code firstError;
  std::error_code secondError;
  const auto first = std::filesystem::weakly_canonical(a, firstError);
  const auto second = std::filesystem::weakly_canonical(b, secondError);
  if (firstError || secondError) return a.lexically_normal() == b.lexically_normal();
  return first == second;
}

}  // namespace

NssDatabaseCheck checkNssDatabase(const std::filesystem::path& folder) {
  const auto opening = FolderHandle::open(folder, FolderHandle::Use::read);
  if (!opening) {
    const auto reason = opening.refusal.reason;
    if (reason == Reason::missing || reason == Reason::notAFolder) return {};
    return {State::refused, opening.refusal};
  }
  const FolderHandle& checked = *opening.folder;
  const auto database = checked.reached() / "cert9.db";
  struct stat info{};
  if (::fstatat(checked.descriptor(), "cert9.db", &info, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    if (error == ENOENT) return {};
    return {State::refused, PathRefusal::because(Reason::failed, database, error)};
  }
  if (S_ISLNK(info.st_mode)) return {State::refused, PathRefusal::because(Reason::symbolicLink, database, ELOOP)};
  if (!S_ISREG(info.st_mode))
    return {State::refused, PathRefusal::because(Reason::failed, database, S_ISDIR(info.st_mode) ? EISDIR : EINVAL)};
  // certutil opens the database by path: the folder must be the user's own, and the way to it one
  // nobody else can change (see FolderHandle::pathForAnotherProgram).
  if (checked.owner() != ::geteuid()) {
    return {State::refused,
            PathRefusal::because(Reason::anotherUsersFolder, checked.reached(), EPERM, checked.owner())};
  }
  PathRefusal openToOthers;
  if (!checked.pathForAnotherProgram(&openToOthers)) return {State::refused, openToOthers};
  return {State::usable, {}};
}

bool holdsNssDatabase(const std::filesystem::path& folder) { return checkNssDatabase(folder).state == State::usable; }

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
  std::vector<RefusedNssDatabase> refused;
  const auto noteRefused = [&](const std::filesystem::path& folder, PathRefusal refusal) {
    const auto named = folder.lexically_normal();
    const bool known = std::any_of(refused.begin(), refused.end(), [&](const auto& r) { return r.folder == named; });
    if (!known) refused.push_back({named, std::move(refusal)});
  };
  for (const auto& folder : firefoxFolders(home, configFolder.empty() ? home / ".config" : configFolder)) {
    std::string ini;
    if (auto unread = readProfilesIni(folder, ini)) {
      // The profiles it names may hold databases: the folder they are kept in is left alone.
      noteRefused(folder, std::move(*unread));
      continue;
    }
    for (const auto& named : firefoxProfileFolders(ini, folder)) {
      auto profile = checkProfileFolder(named, folder);
      if (profile.refusal) noteRefused(named, std::move(*profile.refusal));
      if (!profile.usable) continue;
      const auto& known = locations.firefoxProfiles;
      if (std::find(known.begin(), known.end(), *profile.usable) == known.end()) {
        locations.firefoxProfiles.push_back(std::move(*profile.usable));
      }
    }
  }
  // A folder refused under one name and taken under another, or the user database named as a
  // profile, is reported where it is handled.
  for (auto& r : refused) {
    const auto handled = [&](const std::filesystem::path& folder) { return sameFolder(r.folder, folder); };
    if (handled(locations.userDatabase) ||
        std::any_of(locations.firefoxProfiles.begin(), locations.firefoxProfiles.end(), handled))
      continue;
    locations.refusedFirefoxProfiles.push_back(std::move(r));
  }
  return locations;
}

}  // namespace nimbra::trust
