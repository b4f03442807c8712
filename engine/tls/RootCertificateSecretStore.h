#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace nimbra::tls {

inline constexpr std::string_view kRootCertificateAccount = "device-root-ca-v2";
inline constexpr std::string_view kRetiredRootCertificateAccount = "device-root-ca-v1";
// Appended to the application identifier to form the item's "service" attribute.
inline constexpr std::string_view kRootCertificateServiceSuffix = ".mitm.root";

enum class SecretStoreStatus {
  ok,
  missing,      // reachable, no such item
  locked,       // the item (or the collection it would go to) is locked; nothing was changed
  unavailable,  // no secret store could be reached
  failed,       // reachable, but the operation failed
};

struct SecretReadResult {
  SecretStoreStatus status = SecretStoreStatus::missing;
  std::string data;    // the item's secret when status is ok
  std::string detail;  // the store's own error text, for the log
};

// Where the root certificate authority's key and certificate are kept: one item per account,
// holding the key in PEM followed by the certificate in PEM. Never a plain file.
class RootCertificateSecretStore {
 public:
  virtual ~RootCertificateSecretStore() = default;
  // Must not unlock anything: a locked item is reported as locked, never as missing.
  virtual SecretReadResult read(std::string_view account) = 0;
  // Adds the item, or replaces the data of the existing one.
  virtual SecretStoreStatus write(std::string_view account, std::string_view data) = 0;
  virtual SecretStoreStatus remove(std::string_view account) = 0;
};

// The desktop's Secret Service (gnome-keyring, KWallet) through libsecret.
std::unique_ptr<RootCertificateSecretStore> makeSecretServiceRootCertificateStore();

std::string rootCertificateServiceName();

}  // namespace nimbra::tls
