#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace nimbra::testing {

// An Ed25519 key pair, new for each test, that signs update archives the way the release process
// does.
class UpdateSigningKey {
 public:
  UpdateSigningKey();

  std::array<std::uint8_t, 32> publicKey() const;
  std::array<std::uint8_t, 64> sign(const std::string& message) const;
  // The same, as the appcast and the program's settings carry them.
  std::string publicKeyBase64() const;
  std::string signatureBase64(const std::string& message) const;

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace nimbra::testing
