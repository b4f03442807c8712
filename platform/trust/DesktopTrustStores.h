#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "platform/trust/NssCertificateDatabase.h"
#include "platform/trust/NssDatabaseLocations.h"
#include "platform/trust/StoreTrust.h"
#include "platform/trust/SystemCertificateStore.h"
#include "platform/trust/TrustStoreChange.h"

namespace nimbra::trust {

// Where one user's desktop keeps certificate trust, and how to reach it.
struct DesktopTrustConfiguration {
  std::filesystem::path home;
  // Where the user's configuration lives ($XDG_CONFIG_HOME); empty means `home`/.config.
  std::filesystem::path configFolder;
  // certutil; none when libnss3-tools is not installed (the NSS databases are then not read).
  std::optional<std::filesystem::path> certutil;
  std::chrono::milliseconds certutilTimeout{10'000};
  SystemCertificateLayout systemStore = SystemCertificateLayout::standard();

  // $HOME, $XDG_CONFIG_HOME, certutil on the PATH and the standard system layout.
  static DesktopTrustConfiguration forCurrentUser();
};

// The user's NSS databases and the system store together. Every call reads files or starts
// processes: call them off the main thread.
class DesktopTrustStores {
 public:
  explicit DesktopTrustStores(DesktopTrustConfiguration configuration) : configuration_(std::move(configuration)) {}

  // How the browsers' databases and the system store hold the exact certificate. The browsers'
  // databases are ORed: trusted when any of them trusts it, installed when any holds it without
  // trust, absent otherwise. When no database read trusts it, one that is there but refused
  // (checkNssDatabase, NssDatabaseLocations::refusedFirefoxProfiles) is named in `unread`, else
  // one certutil could not tell about (or, without certutil, could not be asked about) in
  // `unreadByCertutil`: neither is taken for a database without the root. Without a home folder
  // the browsers' databases count as absent.
  DesktopStoreTrust trustOf(X509* certificate) const;
  // The system store alone.
  StoreTrust systemTrustOf(X509* certificate) const;

  // Imports the certificate as a trusted root ("C,,") into the user database (made when
  // missing) and every Firefox profile database, replacing earlier generations. What happened in
  // each, user database first. A database, or a folder for one, that certutil may not be given
  // (checkNssDatabase) is left as it was, nothing made or changed in it, and reported with why;
  // so is each Firefox profile refused (NssDatabaseLocations::refusedFirefoxProfiles). Without a
  // home folder the user database and the Firefox profiles are each said to be left alone for it.
  std::vector<TrustStoreChange> installIntoUserStores(X509* certificate) const;

  // Removes every generation of the application's root from the same databases. A user database
  // that does not exist holds nothing to remove; one refused, like each refused Firefox profile,
  // is reported with why, and so, without a home folder, are the user database and the profiles.
  // A database is said to hold none only on certutil's own word; one it could not tell about is
  // `couldNotTell`, with why.
  std::vector<TrustStoreChange> removeFromUserStores() const;

  // Whether the system store's folder of local certificates holds the helper's file, or may: a
  // folder that cannot be looked into is not taken for one without it.
  bool systemStoreMayHoldCertificateFile() const;

  bool canReadUserStores() const { return configuration_.certutil.has_value(); }
  const DesktopTrustConfiguration& configuration() const { return configuration_; }

 private:
  NssCertificateDatabase database(const std::filesystem::path& folder) const;
  NssDatabaseLocations locations() const;

  DesktopTrustConfiguration configuration_;
};

}  // namespace nimbra::trust
