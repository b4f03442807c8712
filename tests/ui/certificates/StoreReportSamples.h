#pragma once

#include <cerrno>
#include <filesystem>

#include "app/CertificateStoreReport.h"

namespace nimbra::test {

// An installation as a user of a recent Firefox meets it when the password dialog was closed:
// the user's database and one Firefox profile trusted, another profile whose database failed,
// and the system store left as it was, with its commands for the exported file in `dataFolder`.
inline CertificateStoreReport dismissedInstallation(const std::filesystem::path& dataFolder) {
  using Store = trust::TrustStoreChange::Store;
  using Outcome = trust::TrustStoreChange::Outcome;
  CertificateStoreReport report;
  report.home = "/home/user";
  report.changes = {
      {Store::userDatabase, "/home/user/.pki/nssdb", Outcome::changed, {}},
      {Store::firefoxProfile, "/home/user/.config/mozilla/firefox/k3j2l1x9.default-esr", Outcome::changed, {}},
      {Store::firefoxProfile, "/home/user/.mozilla/firefox/w8e7r6t5.default-release", Outcome::failed,
       "SEC_ERROR_BAD_DATABASE: security library: bad database."},
      {Store::systemStore, "/usr/local/share/ca-certificates", Outcome::dismissed, {}},
  };
  report.systemStoreCommands = {
      QString::fromStdString("sudo install -m 0644 '" + (dataFolder / "Nimbra-Root-CA.crt").string() +
                             "' /usr/local/share/ca-certificates/nimbra-zorve-root-ca.crt"),
      QStringLiteral("sudo update-ca-certificates")};
  return report;
}

// An installation with the home inside a folder others may write without the sticky bit: the
// user's database and a Firefox profile left alone, each with that folder and why, and no helper
// for the system store.
inline CertificateStoreReport refusedBelowASharedFolder(const std::filesystem::path& dataFolder) {
  using Store = trust::TrustStoreChange::Store;
  using Outcome = trust::TrustStoreChange::Outcome;
  const auto openToOthers = PathRefusal::because(PathRefusal::Reason::openToOtherUsers, "/srv/shared", EPERM);
  CertificateStoreReport report;
  report.home = "/srv/shared/user";
  report.changes = {
      {Store::userDatabase, "/srv/shared/user/.pki/nssdb", Outcome::failed, {}, openToOthers},
      {Store::firefoxProfile, "/srv/shared/user/.mozilla/firefox/abc.default", Outcome::failed, {}, openToOthers},
      {Store::systemStore, "/usr/local/share/ca-certificates", Outcome::toolMissing, {}},
  };
  report.systemStoreCommands = {
      QString::fromStdString("sudo install -m 0644 '" + (dataFolder / "Nimbra-Root-CA.crt").string() +
                             "' /usr/local/share/ca-certificates/nimbra-zorve-root-ca.crt"),
      QStringLiteral("sudo update-ca-certificates")};
  return report;
}

}  // namespace nimbra::test
