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
  // not read (damaged, or its files not readable), which may hold it all the same.
  std::optional<std::filesystem::path> unreadByCertutil;

  StoreTrust strongest() const { return strongerTrust(browsers, system); }
  friend bool operator==(const DesktopStoreTrust&, const DesktopStoreTrust&) = default;
};

}  // namespace nimbra::trust
