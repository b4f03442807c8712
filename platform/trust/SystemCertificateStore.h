#pragma once

#include <filesystem>
#include <optional>

#include <openssl/x509.h>

#include "platform/trust/StoreTrust.h"

namespace nimbra::trust {

// Where ca-certificates keeps the system's trusted roots: the compiled bundle and the hashed
// folder that OpenSSL, GnuTLS and curl read, and the folder of locally added certificates that
// update-ca-certificates compiles into them.
struct SystemCertificateLayout {
  std::filesystem::path bundleFile;    // /etc/ssl/certs/ca-certificates.crt
  std::filesystem::path hashedFolder;  // /etc/ssl/certs
  std::filesystem::path localFolder;   // /usr/local/share/ca-certificates

  static SystemCertificateLayout standard();
};

// trusted when the exact certificate (same DER, not just the same subject) is in the bundle or
// the hashed folder; installed when it is only among the local certificates (added but not
// compiled); absent otherwise. What is not there holds nothing; what is there but cannot be read
// is not taken for a file without it: when the answer is not `trusted`, the first such file or
// folder is named in `unread`. Reads files only; safe on any thread but not meant for the main one.
StoreTrust systemStoreTrust(const SystemCertificateLayout& layout, X509* certificate,
                            std::optional<SystemStoreUnread>* unread = nullptr);

}  // namespace nimbra::trust
