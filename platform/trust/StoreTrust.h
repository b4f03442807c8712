#pragma once

#include <optional>

#include "platform/trust/NssDatabaseLocations.h"

namespace nimbra::trust {

// What one certificate store says about one certificate.
enum class StoreTrust {
  absent,     // the store does not hold the certificate
  installed,  // it holds it, but nothing there makes it a trusted root (or it is distrusted)
  trusted,    // it holds it as a trusted root
};

// Why certutil could not tell what one NSS database holds.
enum class CertutilFailure {
  missing,     // there is no certutil (libnss3-tools) to ask
  cannotOpen,  // certutil could not open the database and list it (damaged, its files not readable)
  cannotRead,  // it listed the database but could not print a certificate that may be ours (busy, failing)
};

// A database certutil could not tell about, and why.
struct CertutilUnread {
  std::filesystem::path folder;
  CertutilFailure failure = CertutilFailure::cannotOpen;

  friend bool operator==(const CertutilUnread&, const CertutilUnread&) = default;
};

// A file or folder of the system store that is there but could not be read, with the system's
// error number: it may hold the certificate.
struct SystemStoreUnread {
  std::filesystem::path where;
  int systemError = 0;

  friend bool operator==(const SystemStoreUnread&, const SystemStoreUnread&) = default;
};

// Stores are ORed: the stronger answer wins.
constexpr StoreTrust strongerTrust(StoreTrust a, StoreTrust b) { return a > b ? a : b; }

// What the desktop's two kinds of store say about one certificate, each on its own: the
// browsers' NSS databases (the user's and every Firefox profile's, ORed) and the system store.
// Installing trusts the root in the browsers' databases at once but in the system store only
// with an administrator's consent, so the two can differ, and the user is told which trusts it.
struct DesktopStoreTrust {
  StoreTrust browsers = StoreTrust::absent;
  StoreTrust system = StoreTrust::absent;
  // When no database read trusts it: the first of the browsers' databases that is there but was
  // not read (refused, see checkNssDatabase), with why. `browsers` says only what the others hold.
  std::optional<RefusedNssDatabase> unread;
  // When no database read trusts it and none was refused: the first database that certutil could
  // not tell about, which may hold it all the same: never taken for one that does not.
  std::optional<CertutilUnread> unreadByCertutil;
  // When the system store does not trust it: the first file or folder of it that could not be read.
  std::optional<SystemStoreUnread> systemUnread;

  StoreTrust strongest() const { return strongerTrust(browsers, system); }
  friend bool operator==(const DesktopStoreTrust&, const DesktopStoreTrust&) = default;
};

}  // namespace nimbra::trust
