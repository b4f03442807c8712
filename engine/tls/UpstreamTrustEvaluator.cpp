#include "engine/tls/UpstreamTrustEvaluator.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/tls/CertificateIssuer.h"
#include "engine/tls/OpenSslHandles.h"

namespace nimbra::tls {
namespace {

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Loading the system bundle costs milliseconds, so it is done once and shared (an X509_STORE is
// safe to verify against from several threads). It is loaded again only when the locations
// named in the environment change.
X509StorePtr systemTrustStore() {
  static std::mutex mutex;
  static X509StorePtr store;
  static std::string loadedFor;
  const std::string key = environmentText("SSL_CERT_FILE") + '\n' + environmentText("SSL_CERT_DIR");
  std::lock_guard lock(mutex);
  if (!store || key != loadedFor) {
    X509StorePtr fresh(X509_STORE_new());
    if (!fresh || X509_STORE_set_default_paths(fresh.get()) != 1) return nullptr;
    store = std::move(fresh);
    loadedFor = key;
  }
  X509_STORE_up_ref(store.get());
  return X509StorePtr(store.get());
}

bool verifyAgainstSystemRoots(X509* peer, STACK_OF(X509)* untrusted, std::string_view name) {
  X509StorePtr store = systemTrustStore();
  X509StoreCtxPtr context(X509_STORE_CTX_new());
  if (!store || !context || X509_STORE_CTX_init(context.get(), store.get(), peer, untrusted) != 1) return false;
  if (X509_STORE_CTX_set_default(context.get(), "ssl_server") != 1 ||
      X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER) != 1)
    return false;
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  if (const auto address = ipAddressBytes(name)) {
    if (X509_VERIFY_PARAM_set1_ip(parameters, address->data(), address->size()) != 1) return false;
  } else {
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(parameters, name.data(), name.size()) != 1) return false;
  }
  return X509_verify_cert(context.get()) == 1;
}

}  // namespace

void loadSystemTrustStore() { systemTrustStore(); }

bool evaluateUpstreamTrust(SSL* connection, std::string_view name) {
  if (!connection || name.empty()) return false;
  X509* peer = SSL_get0_peer_certificate(connection);
  if (!peer) return false;
  X509StackPtr untrusted(sk_X509_new_null());
  if (!untrusted) return false;
  if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(connection)) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* certificate = sk_X509_value(chain, i);
      if (X509_cmp(certificate, peer) != 0 && sk_X509_push(untrusted.get(), certificate) == 0) return false;
    }
  }
  return verifyAgainstSystemRoots(peer, untrusted.get(), name);
}

bool evaluateServerChainTrust(const std::vector<std::vector<std::uint8_t>>& derChain, std::string_view name) {
  if (derChain.empty() || name.empty()) return false;
  std::vector<X509Ptr> certificates;
  for (const auto& der : derChain) {
    const unsigned char* cursor = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate || cursor != der.data() + der.size()) return false;
    certificates.push_back(std::move(certificate));
  }
  X509StackPtr untrusted(sk_X509_new_null());
  if (!untrusted) return false;
  for (std::size_t i = 1; i < certificates.size(); ++i) {
    if (sk_X509_push(untrusted.get(), certificates[i].get()) == 0) return false;
  }
  return verifyAgainstSystemRoots(certificates.front().get(), untrusted.get(), name);
}

bool peerCertificateNamesServer(SSL* connection, std::string_view name) {
  if (!connection || name.empty()) return false;
  X509* peer = SSL_get0_peer_certificate(connection);
  if (!peer) return false;
  if (const auto address = ipAddressBytes(name)) return X509_check_ip(peer, address->data(), address->size(), 0) == 1;
  return X509_check_host(peer, name.data(), name.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

}  // namespace nimbra::tls
