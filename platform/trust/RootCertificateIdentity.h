#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <openssl/x509.h>

namespace nimbra::trust {

// The subject every root certificate authority of the application carries, in this order.
inline constexpr std::string_view kRootCertificateOrganization = "Nimbra Zorve";
inline constexpr std::string_view kRootCertificateCommonName = "Nimbra Zorve Root CA";

// The subject as NSS tools print it (most specific part first).
inline constexpr std::string_view kRootCertificateNssSubject = "CN=Nimbra Zorve Root CA,O=Nimbra Zorve";

// True when the subject is exactly O = "Nimbra Zorve", CN = "Nimbra Zorve Root CA".
bool hasRootCertificateSubject(X509* certificate);

// The nickname the certificate gets in an NSS database: the common name and the first 16
// hexadecimal digits of its SHA-256, so each generation has a nickname of its own.
std::string nssNicknameForRootCertificate(std::span<const std::uint8_t> der);

}  // namespace nimbra::trust
