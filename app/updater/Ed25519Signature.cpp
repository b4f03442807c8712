#include "app/updater/Ed25519Signature.h"

#include <openssl/evp.h>

#include <memory>

namespace nimbra {
namespace {

struct PkeyDeleter { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct MdContextDeleter { void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); } };

}  // namespace

bool verifyEd25519Signature(const std::array<std::uint8_t, 32>& publicKey, const std::array<std::uint8_t, 64>& signature,
                            std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Ed25519 signs the message itself, not a digest, so no digest is named.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace nimbra
