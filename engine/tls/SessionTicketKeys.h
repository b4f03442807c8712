#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/tls/LockedSecretPage.h"
#include "engine/tls/OpenSslHandles.h"

namespace nimbra::tls {

// The keys that seal the session tickets handed to intercepted clients, so that a client coming
// back resumes its session instead of costing a new signature. They are made from random bytes
// when first needed, live only in a locked page of memory (never swapped, never in a core dump,
// never in a file), are replaced every hour, and are forgotten when the proxy starts again: a
// ticket from an earlier run, or older than two hours, is simply not recognised and the client
// gets a full handshake.
class SessionTicketKeys {
 public:
  // A key seals tickets for this long, and opens them for as long again; tickets tell clients
  // to offer them for no longer than this, so every ticket within its lifetime can be opened.
  static constexpr std::time_t kRotationSeconds = 3600;
  static constexpr std::size_t kNameBytes = 16;

  // What `open` found: OpenSSL's callback codes.
  static constexpr int kOpenedWithCurrentKey = 1;
  static constexpr int kOpenedWithPreviousKey = 2;  // the client also gets a new ticket
  static constexpr int kUnknownKey = 0;             // a full handshake follows
  static constexpr int kFailed = -1;

  using Clock = std::function<std::time_t()>;

  static SessionTicketKeys& shared();

  // `clock` defaults to the system clock.
  explicit SessionTicketKeys(Clock clock = {});
  SessionTicketKeys(const SessionTicketKeys&) = delete;
  SessionTicketKeys& operator=(const SessionTicketKeys&) = delete;

  // Prepares `cipher` and `mac` to seal a new ticket with the current key (made, or rotated,
  // first when due) and fills in its name and a fresh IV. 1 on success, 0 when no ticket can be
  // sealed (the handshake goes on without one).
  int seal(unsigned char name[kNameBytes], unsigned char iv[EVP_MAX_IV_LENGTH], EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac);
  // Prepares `cipher` and `mac` to open a ticket sealed under `name`.
  int open(const unsigned char name[kNameBytes], const unsigned char iv[EVP_MAX_IV_LENGTH], EVP_CIPHER_CTX* cipher,
           EVP_MAC_CTX* mac);

  // Wipes every key: tickets sealed so far are refused from now on.
  void forget();

  // The OpenSSL ticket-key callback over the shared keys (SSL_CTX_set_tlsext_ticket_key_evp_cb).
  static int callback(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac,
                      int sealing);

  // Where the keys live, for checks that they stay out of swap and core dumps.
  const LockedSecretPage& storage() const { return page_; }
  // Copies of the secret halves of the keys in use, for tests that look for them elsewhere.
  std::vector<std::vector<unsigned char>> secretsForTesting();

 private:
  struct Key;
  struct Keys;
  Keys& keys() const;
  void retireOldKeys(std::time_t now);
  bool prepare(const Key& key, const unsigned char iv[EVP_MAX_IV_LENGTH], EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac,
               bool sealing);

  Clock clock_;
  EvpCipherPtr cipher_;  // fetched once: a lookup by name per ticket would take the library's locks
  std::mutex mutex_;
  LockedSecretPage page_;
};

}  // namespace nimbra::tls
