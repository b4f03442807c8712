#include "platform/trust/DesktopTrustStores.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/ProcessRunner.h"
#include "platform/trust/CertificateBytes.h"
#include "platform/trust/NssDatabaseLocations.h"
#include "platform/trust/SystemTrustHelper.h"

namespace nimbra::trust {

DesktopTrustConfiguration DesktopTrustConfiguration::forCurrentUser() {
  DesktopTrustConfiguration configuration;
  const char* home = std::getenv("HOME");
  configuration.home = home && *home ? std::filesystem::path(home) : std::filesystem::path();
  configuration.certutil = findExecutableOnPath("certutil");
  return configuration;
}

NssCertificateDatabase DesktopTrustStores::database(const std::filesystem::path& folder) const {
  return NssCertificateDatabase(CertutilTool{configuration_.certutil.value_or(""), configuration_.certutilTimeout},
                                folder);
}

StoreTrust DesktopTrustStores::systemTrustOf(X509* certificate) const {
  return systemStoreTrust(configuration_.systemStore, certificate);
}

StoreTrust DesktopTrustStores::trustOf(X509* certificate) const {
  StoreTrust trust = systemTrustOf(certificate);
  if (!configuration_.certutil || configuration_.home.empty()) return trust;
  const CertificateDer der = derOf(certificate);
  for (const auto& folder : findNssDatabases(configuration_.home).existingDatabases()) {
    if (trust == StoreTrust::trusted) break;
    if (const auto found = database(folder).trustOf(der)) trust = strongerTrust(trust, *found);
  }
  return trust;
}

std::vector<TrustStoreFailure> DesktopTrustStores::installIntoUserStores(X509* certificate) const {
  std::vector<TrustStoreFailure> failures;
  if (configuration_.home.empty()) return {{"$HOME", "no home folder"}};
  const NssDatabaseLocations locations = findNssDatabases(configuration_.home);
  if (!configuration_.certutil) return {{locations.userDatabase, "certutil (libnss3-tools) is not installed"}};
  std::string error;
  if (!holdsNssDatabase(locations.userDatabase) && !database(locations.userDatabase).create(&error)) {
    failures.push_back({locations.userDatabase, error});
  }
  for (const auto& folder : locations.existingDatabases()) {
    if (!database(folder).installTrustedRoot(certificate, &error)) failures.push_back({folder, error});
  }
  return failures;
}

std::vector<TrustStoreFailure> DesktopTrustStores::removeFromUserStores() const {
  std::vector<TrustStoreFailure> failures;
  if (configuration_.home.empty()) return failures;
  const auto folders = findNssDatabases(configuration_.home).existingDatabases();
  if (!configuration_.certutil) {
    // Databases we cannot change may still hold the certificate.
    for (const auto& folder : folders) failures.push_back({folder, "certutil (libnss3-tools) is not installed"});
    return failures;
  }
  std::string error;
  for (const auto& folder : folders) {
    if (!database(folder).removeRootCertificates(&error)) failures.push_back({folder, error});
  }
  return failures;
}

bool DesktopTrustStores::systemStoreHoldsCertificateFile() const {
  const auto file = configuration_.systemStore.localFolder / kSystemTrustCertificateFileName;
  struct stat info{};
  return ::lstat(file.c_str(), &info) == 0;
}

}  // namespace nimbra::trust
