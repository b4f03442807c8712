#include "platform/trust/DesktopTrustStores.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/ProcessRunner.h"
#include "platform/trust/CertificateBytes.h"
#include "platform/trust/SystemTrustHelper.h"

namespace nimbra::trust {
namespace {

using Store = TrustStoreChange::Store;
using Outcome = TrustStoreChange::Outcome;

Store storeOf(const NssDatabaseLocations& locations, const std::filesystem::path& folder) {
  return folder == locations.userDatabase ? Store::userDatabase : Store::firefoxProfile;
}

// The user database refused, with why.
TrustStoreChange refusedUserDatabase(const NssDatabaseLocations& locations, const NssDatabaseCheck& check) {
  return {Store::userDatabase, locations.userDatabase, Outcome::failed, {}, check.refusal};
}

// Each Firefox profile left alone, with why: a profile that is there is never passed over unsaid.
void addRefusedProfiles(const NssDatabaseLocations& locations, std::vector<TrustStoreChange>& changes) {
  for (const auto& refused : locations.refusedFirefoxProfiles)
    changes.push_back({Store::firefoxProfile, refused.folder, Outcome::failed, {}, refused.refusal});
}

// Without certutil nothing can be written: every database found is reported as left alone, the
// user database too (it would have been made), and a refused one with why.
std::vector<TrustStoreChange> untouchedWithoutCertutil(const NssDatabaseLocations& locations,
                                                       const NssDatabaseCheck& user) {
  std::vector<TrustStoreChange> changes{user.state == NssDatabaseCheck::State::refused
                                            ? refusedUserDatabase(locations, user)
                                            : TrustStoreChange{Store::userDatabase, locations.userDatabase,
                                                               Outcome::toolMissing, {}}};
  for (const auto& folder : locations.existingDatabases()) {
    if (folder != locations.userDatabase) changes.push_back({Store::firefoxProfile, folder, Outcome::toolMissing, {}});
  }
  addRefusedProfiles(locations, changes);
  return changes;
}

// A database folder of someone else's (root's, left by certutil run under sudo) cannot be changed
// by the user: said as such, instead of in certutil's English.
std::optional<PathRefusal> refusedAsAnotherUsers(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return std::nullopt;
  return PathRefusal::because(PathRefusal::Reason::anotherUsersFolder, folder, EPERM, info.st_uid);
}

// Without a home folder neither the user database nor a Firefox profile can be found: both are
// said to be left alone for that reason, not taken for databases that are not there.
std::vector<TrustStoreChange> untouchedWithoutHome() {
  return {{Store::userDatabase, {}, Outcome::noHomeFolder, "no home folder"},
          {Store::firefoxProfile, {}, Outcome::noHomeFolder, "no home folder"}};
}

}  // namespace

DesktopTrustConfiguration DesktopTrustConfiguration::forCurrentUser() {
  DesktopTrustConfiguration configuration;
  const char* home = std::getenv("HOME");
  configuration.home = home && *home ? std::filesystem::path(home) : std::filesystem::path();
  if (!configuration.home.empty()) configuration.configFolder = userConfigFolder(configuration.home);
  configuration.certutil = findExecutableOnPath("certutil");
  return configuration;
}

NssCertificateDatabase DesktopTrustStores::database(const std::filesystem::path& folder) const {
  return NssCertificateDatabase(CertutilTool{configuration_.certutil.value_or(""), configuration_.certutilTimeout},
                                folder);
}

NssDatabaseLocations DesktopTrustStores::locations() const {
  return findNssDatabases(configuration_.home, configuration_.configFolder);
}

StoreTrust DesktopTrustStores::systemTrustOf(X509* certificate) const {
  return systemStoreTrust(configuration_.systemStore, certificate);
}

DesktopStoreTrust DesktopTrustStores::trustOf(X509* certificate) const {
  DesktopStoreTrust trust;
  trust.system = systemStoreTrust(configuration_.systemStore, certificate, &trust.systemUnread);
  if (configuration_.home.empty()) return trust;
  const CertificateDer der = derOf(certificate);
  const NssDatabaseLocations found = locations();
  std::optional<CertutilUnread> notRead;
  for (const auto& folder : found.existingDatabases()) {
    if (trust.browsers == StoreTrust::trusted) break;
    // Without certutil a database that is there is not read, not taken for one without the root.
    if (!configuration_.certutil) {
      if (!notRead) notRead = CertutilUnread{folder, CertutilFailure::missing};
      continue;
    }
    CertutilFailure failure = CertutilFailure::cannotOpen;
    if (const auto held = database(folder).trustOf(der, nullptr, &failure)) {
      trust.browsers = strongerTrust(trust.browsers, *held);
    } else if (!notRead) {
      notRead = CertutilUnread{folder, failure};
    }
  }
  if (trust.browsers == StoreTrust::trusted) return trust;
  // A database that is there but not read may hold it: not taken for one that does not.
  if (const auto user = checkNssDatabase(found.userDatabase); user.state == NssDatabaseCheck::State::refused) {
    trust.unread = RefusedNssDatabase{found.userDatabase, user.refusal};
  } else if (!found.refusedFirefoxProfiles.empty()) {
    trust.unread = found.refusedFirefoxProfiles.front();
  } else {
    trust.unreadByCertutil = notRead;
  }
  return trust;
}

std::vector<TrustStoreChange> DesktopTrustStores::installIntoUserStores(X509* certificate) const {
  if (configuration_.home.empty()) return untouchedWithoutHome();
  const NssDatabaseLocations found = locations();
  // Checked before anything is made: a database certutil may not be given is left as it is.
  const NssDatabaseCheck user = checkNssDatabase(found.userDatabase);
  if (!configuration_.certutil) return untouchedWithoutCertutil(found, user);
  std::vector<TrustStoreChange> changes;
  std::string error;
  std::optional<PathRefusal> refusal;
  if (user.state == NssDatabaseCheck::State::refused) {
    changes.push_back(refusedUserDatabase(found, user));
  } else if (user.state == NssDatabaseCheck::State::absent && !database(found.userDatabase).create(&error, &refusal)) {
    changes.push_back({Store::userDatabase, found.userDatabase, Outcome::failed, error, refusal});
  }
  for (const auto& folder : found.existingDatabases()) {
    if (auto theirs = refusedAsAnotherUsers(folder)) {
      changes.push_back({storeOf(found, folder), folder, Outcome::failed, "owned by another user", std::move(theirs)});
      continue;
    }
    const bool installed = database(folder).installTrustedRoot(certificate, &error);
    changes.push_back({storeOf(found, folder), folder, installed ? Outcome::changed : Outcome::failed,
                       installed ? std::string() : error});
  }
  // A database made but then not found as one certutil may be given is not passed over unsaid.
  if (std::none_of(changes.begin(), changes.end(), [](const auto& change) { return change.store == Store::userDatabase; })) {
    const NssDatabaseCheck again = checkNssDatabase(found.userDatabase);
    changes.insert(changes.begin(), {Store::userDatabase, found.userDatabase, Outcome::failed, {},
                                     again.state == NssDatabaseCheck::State::refused ? std::optional(again.refusal)
                                                                                     : std::nullopt});
  }
  addRefusedProfiles(found, changes);
  return changes;
}

std::vector<TrustStoreChange> DesktopTrustStores::removeFromUserStores() const {
  if (configuration_.home.empty()) return untouchedWithoutHome();
  const NssDatabaseLocations found = locations();
  const NssDatabaseCheck user = checkNssDatabase(found.userDatabase);
  const bool noUserDatabase = user.state == NssDatabaseCheck::State::absent;
  if (!configuration_.certutil) {
    // Databases we cannot change may still hold the certificate.
    auto changes = untouchedWithoutCertutil(found, user);
    if (noUserDatabase) changes.front().outcome = Outcome::alreadyDone;
    return changes;
  }
  std::vector<TrustStoreChange> changes;
  // A database that is there but refused may hold the certificate: left alone, and said so.
  if (noUserDatabase) changes.push_back({Store::userDatabase, found.userDatabase, Outcome::alreadyDone, {}});
  if (user.state == NssDatabaseCheck::State::refused) changes.push_back(refusedUserDatabase(found, user));
  std::string error;
  for (const auto& folder : found.existingDatabases()) {
    if (auto theirs = refusedAsAnotherUsers(folder)) {
      changes.push_back({storeOf(found, folder), folder, Outcome::failed, "owned by another user", std::move(theirs)});
      continue;
    }
    int removed = 0;
    std::optional<CertutilFailure> unread;
    if (database(folder).removeRootCertificates(&error, &removed, &unread)) {
      // Holding none is certutil's own answer for every certificate that may be ours.
      changes.push_back({storeOf(found, folder), folder, removed > 0 ? Outcome::changed : Outcome::alreadyDone, {}});
    } else if (unread) {
      TrustStoreChange change{storeOf(found, folder), folder, Outcome::couldNotTell, error};
      change.unread = *unread;
      changes.push_back(std::move(change));
    } else {
      changes.push_back({storeOf(found, folder), folder, Outcome::failed, error});
    }
  }
  addRefusedProfiles(found, changes);
  return changes;
}

bool DesktopTrustStores::systemStoreMayHoldCertificateFile() const {
  const auto file = configuration_.systemStore.localFolder / kSystemTrustCertificateFileName;
  struct stat info{};
  // One that cannot be looked at may be there: the helper, run as root, can tell.
  return ::lstat(file.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace nimbra::trust
