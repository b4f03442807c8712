#pragma once

#include <map>
#include <string>

#include "engine/tls/RootCertificateSecretStore.h"

namespace nimbra::tls::testing {

// A secret store held in memory, with a switchable state to play a locked or absent keyring.
class InMemoryRootCertificateStore : public RootCertificateSecretStore {
 public:
  SecretReadResult read(std::string_view account) override {
    ++reads;
    if (state != SecretStoreStatus::ok) return {state, {}, {}};
    auto it = items.find(std::string(account));
    if (it == items.end()) return {SecretStoreStatus::missing, {}, {}};
    return {SecretStoreStatus::ok, it->second, {}};
  }
  SecretStoreStatus write(std::string_view account, std::string_view data) override {
    ++writes;
    if (state != SecretStoreStatus::ok) return state;
    if (failWrites) return SecretStoreStatus::failed;
    items[std::string(account)] = std::string(data);
    return SecretStoreStatus::ok;
  }
  SecretStoreStatus remove(std::string_view account) override {
    ++removals;
    if (state != SecretStoreStatus::ok) return state;
    return items.erase(std::string(account)) ? SecretStoreStatus::ok : SecretStoreStatus::missing;
  }

  std::map<std::string, std::string> items;
  SecretStoreStatus state = SecretStoreStatus::ok;
  bool failWrites = false;
  int reads = 0;
  int writes = 0;
  int removals = 0;
};

}  // namespace nimbra::tls::testing
