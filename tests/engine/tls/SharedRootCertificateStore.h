#pragma once

#include <memory>
#include <utility>

#include "tests/engine/tls/InMemoryRootCertificateStore.h"

namespace nimbra::tls::testing {

// A secret store that hands every call to one in-memory store, so that several owners (the engine
// and the certificate services, as with the Secret Service in the application) see the same
// secrets and the test can still script the shared store's answers.
class SharedRootCertificateStore final : public RootCertificateSecretStore {
 public:
  explicit SharedRootCertificateStore(std::shared_ptr<InMemoryRootCertificateStore> inner) : inner_(std::move(inner)) {}
  SecretReadResult read(std::string_view account) override { return inner_->read(account); }
  SecretStoreStatus write(std::string_view account, std::string_view data) override {
    return inner_->write(account, data);
  }
  SecretStoreStatus remove(std::string_view account) override { return inner_->remove(account); }

 private:
  std::shared_ptr<InMemoryRootCertificateStore> inner_;
};

}  // namespace nimbra::tls::testing
