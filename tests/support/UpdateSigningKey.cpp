#include "tests/support/UpdateSigningKey.h"

#include <stdexcept>

#include "platform/Base64.h"

namespace nimbra::testing {

UpdateSigningKey::UpdateSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
  if (!key_) throw std::runtime_error("no Ed25519 key could be made");
}

std::array<std::uint8_t, 32> UpdateSigningKey::publicKey() const {
  std::array<std::uint8_t, 32> raw{};
  std::size_t length = raw.size();
  EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length);
  return raw;
}

std::array<std::uint8_t, 64> UpdateSigningKey::sign(const std::string& message) const {
  std::array<std::uint8_t, 64> signature{};
  std::size_t length = signature.size();
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    throw std::runtime_error("the message could not be signed");
  return signature;
}

std::string UpdateSigningKey::publicKeyBase64() const { return base64Encode(publicKey()); }

std::string UpdateSigningKey::signatureBase64(const std::string& message) const { return base64Encode(sign(message)); }

}  // namespace nimbra::testing
