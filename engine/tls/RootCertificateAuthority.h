#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "engine/tls/OpenSslHandles.h"
#include "engine/tls/RootCertificateSecretStore.h"

// The process-wide root certificate authority, the profile path written last and the leaf cache.
// One process-wide lock serializes every function here, so the proxy's queue and a certificate
// installation on another thread can call them at the same time.

inline constexpr std::size_t kMitmErrorBufferSize = 512;

// Loads the root CA from the secret store (or creates and stores one) unless it is already in
// memory, then writes the exported files into `directory`. On failure returns false and copies a
// user-facing message into `errorBuffer` as valid UTF-8 (cut at a whole character); a null buffer
// or a size of 0 is left untouched. A locked keyring, or none reachable, never leads to a new
// authority: it is reported instead.
bool nb_tls_mitm_prepare_ca(const char* directory, char* errorBuffer, std::size_t errorBufferSize);

// The profile path remembered by the last successful preparation.
std::optional<std::string> nb_tls_mitm_profile_path();

bool nb_tls_mitm_ca_ready();

// A certificate and key for `host`, each with a reference the caller releases. Issued on first
// use and cached; fails for hosts that are neither a host name nor an IP literal.
bool nb_tls_mitm_leaf_for_host(const char* host, X509** certificate, EVP_PKEY** key);

// Drops the root CA, its leaves and the remembered profile path from memory (not from the
// secret store), so the next preparation loads or creates the authority afresh.
void nb_tls_mitm_forget_ca();

// Copies `message` into the buffer as described for nb_tls_mitm_prepare_ca.
void nb_tls_mitm_copy_error(std::string_view message, char* buffer, std::size_t size);

namespace nimbra::tls {

// The store used by the next preparations; none selects the desktop's Secret Service.
void setRootCertificateSecretStore(std::shared_ptr<RootCertificateSecretStore> store);

// The clock certificates are issued and checked against; none restores the system clock.
void setCertificateClockForTesting(std::function<std::time_t()> clock);

// A new reference to the root certificate in memory.
X509Ptr currentRootCertificate();

std::size_t leafCacheSize();

// True when a certificate for `host` is cached and would be handed out without issuing one.
bool hasCachedLeaf(std::string_view host);

}  // namespace nimbra::tls
