#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/PathRefusal.h"
#include "platform/trust/StoreTrust.h"

namespace nimbra::trust {

// What one installation or removal of the root certificate did to one store, so the user can
// be told store by store and never read silence as success.
struct TrustStoreChange {
  enum class Store {
    userDatabase,    // ~/.pki/nssdb
    firefoxProfile,  // one Firefox profile's database
    systemStore,     // ca-certificates, through the privileged helper
  };
  enum class Outcome {
    changed,        // installed as a trusted root, or removed
    alreadyDone,    // nothing to do: the store already trusts it, or holds none of ours
    toolMissing,    // certutil (NSS databases), or pkexec or the helper (system store), is missing
    dismissed,      // the administrator's password dialog was closed
    notAuthorized,  // polkit refused, or no agent could ask
    failed,         // the tool ran and failed; `detail` says why
    noHomeFolder,   // HOME is not set: the user's databases cannot be found, so none was looked at
    couldNotTell,   // certutil could not tell what the database holds (`unread` says why): it may
                    // hold the root all the same
  };

  TrustStoreChange() = default;
  TrustStoreChange(Store store, std::filesystem::path location, Outcome outcome, std::string detail = {},
                   std::optional<PathRefusal> refusal = std::nullopt)
      : store(store),
        location(std::move(location)),
        outcome(outcome),
        detail(std::move(detail)),
        refusal(std::move(refusal)) {}

  Store store = Store::userDatabase;
  std::filesystem::path location;
  Outcome outcome = Outcome::failed;
  std::string detail;  // the tool's own English text, for `failed`
  // For `failed`: the store's folder was not handed to the tool, and why (a folder on the way
  // that other users may write, named with the reason).
  std::optional<PathRefusal> refusal;
  // For `couldNotTell`: what certutil could not do.
  CertutilFailure unread = CertutilFailure::cannotOpen;

  // The store is not as the operation meant to leave it.
  bool leftUnchanged() const { return outcome != Outcome::changed && outcome != Outcome::alreadyDone; }

  friend bool operator==(const TrustStoreChange&, const TrustStoreChange&) = default;
};

}  // namespace nimbra::trust
