#include "engine/tls/SessionTicketKeys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace nimbra::tls {

struct SessionTicketKeys::Key {
  unsigned char name[kNameBytes];
  unsigned char cipherKey[32];  // AES-256-CBC
  unsigned char macKey[32];     // HMAC-SHA256
  std::time_t created;
  bool present;
};

// Lives in the locked page; plain bytes, so it can be wiped whole.
struct SessionTicketKeys::Keys {
  Key current;
  Key previous;
};

SessionTicketKeys& SessionTicketKeys::shared() {
  static SessionTicketKeys keys;
  return keys;
}

SessionTicketKeys::SessionTicketKeys(Clock clock)
    : clock_(std::move(clock)), cipher_(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)) {
  static_assert(sizeof(Keys) <= 4096);
  if (page_.data()) std::construct_at(reinterpret_cast<Keys*>(page_.data()));
}

SessionTicketKeys::Keys& SessionTicketKeys::keys() const { return *reinterpret_cast<Keys*>(page_.data()); }

void SessionTicketKeys::retireOldKeys(std::time_t now) {
  Keys& k = keys();
  if (k.previous.present && now - k.previous.created >= 2 * kRotationSeconds) OPENSSL_cleanse(&k.previous, sizeof k.previous);
  if (!k.current.present || now - k.current.created < kRotationSeconds) return;
  // A key that no longer seals keeps opening what it sealed, for one more period.
  std::memcpy(&k.previous, &k.current, sizeof k.current);
  OPENSSL_cleanse(&k.current, sizeof k.current);
  if (now - k.previous.created >= 2 * kRotationSeconds) OPENSSL_cleanse(&k.previous, sizeof k.previous);
}

bool SessionTicketKeys::prepare(const Key& key, const unsigned char iv[EVP_MAX_IV_LENGTH], EVP_CIPHER_CTX* cipher,
                                EVP_MAC_CTX* mac, bool sealing) {
  if (!cipher_) return false;
  char digest[] = "SHA256";
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, const_cast<unsigned char*>(key.macKey), sizeof key.macKey),
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  if (EVP_MAC_CTX_set_params(mac, parameters) != 1) return false;
  return sealing ? EVP_EncryptInit_ex(cipher, cipher_.get(), nullptr, key.cipherKey, iv) == 1
                 : EVP_DecryptInit_ex(cipher, cipher_.get(), nullptr, key.cipherKey, iv) == 1;
}

int SessionTicketKeys::seal(unsigned char name[kNameBytes], unsigned char iv[EVP_MAX_IV_LENGTH], EVP_CIPHER_CTX* cipher,
                            EVP_MAC_CTX* mac) {
  std::lock_guard lock(mutex_);
  if (!page_.data()) return 0;
  const std::time_t now = clock_ ? clock_() : std::time(nullptr);
  retireOldKeys(now);
  Key& current = keys().current;
  if (!current.present) {
    if (RAND_priv_bytes(current.name, sizeof current.name) != 1 ||
        RAND_priv_bytes(current.cipherKey, sizeof current.cipherKey) != 1 ||
        RAND_priv_bytes(current.macKey, sizeof current.macKey) != 1) {
      OPENSSL_cleanse(&current, sizeof current);
      return 0;
    }
    current.created = now;
    current.present = true;
  }
  if (RAND_bytes(iv, EVP_MAX_IV_LENGTH) != 1 || !prepare(current, iv, cipher, mac, true)) return 0;
  std::memcpy(name, current.name, kNameBytes);
  return 1;
}

int SessionTicketKeys::open(const unsigned char name[kNameBytes], const unsigned char iv[EVP_MAX_IV_LENGTH],
                            EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac) {
  std::lock_guard lock(mutex_);
  if (!page_.data()) return kUnknownKey;
  retireOldKeys(clock_ ? clock_() : std::time(nullptr));
  const Keys& k = keys();
  for (const Key* key : {&k.current, &k.previous}) {
    if (!key->present || CRYPTO_memcmp(key->name, name, kNameBytes) != 0) continue;
    if (!prepare(*key, iv, cipher, mac, false)) return kFailed;
    return key == &k.current ? kOpenedWithCurrentKey : kOpenedWithPreviousKey;
  }
  return kUnknownKey;
}

void SessionTicketKeys::forget() {
  std::lock_guard lock(mutex_);
  page_.wipe();
}

std::vector<std::vector<unsigned char>> SessionTicketKeys::secretsForTesting() {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<unsigned char>> secrets;
  if (!page_.data()) return secrets;
  for (const Key* key : {&keys().current, &keys().previous}) {
    if (!key->present) continue;
    secrets.emplace_back(std::begin(key->cipherKey), std::end(key->cipherKey));
    secrets.emplace_back(std::begin(key->macKey), std::end(key->macKey));
  }
  return secrets;
}

int SessionTicketKeys::callback(SSL*, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac,
                                int sealing) {
  return sealing ? shared().seal(name, iv, cipher, mac) : shared().open(name, iv, cipher, mac);
}

}  // namespace nimbra::tls
