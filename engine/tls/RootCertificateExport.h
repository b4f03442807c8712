#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <openssl/x509.h>

namespace nimbra::tls {

inline constexpr std::string_view kRootCertificateDerFileName = "Nimbra-Root-CA.cer";
inline constexpr std::string_view kRootCertificatePemFileName = "Nimbra-Root-CA.crt";
inline constexpr std::string_view kRootCertificateProfileFileName = "Nimbra-Root-CA.mobileconfig";

struct RootCertificateExportResult {
  bool succeeded = false;
  std::string message;  // the user-facing reason when it failed
  std::filesystem::path profilePath;
};

// Writes the root certificate into `directory` as "Nimbra-Root-CA.cer" (DER), "Nimbra-Root-CA.crt"
// (PEM, what Linux trust tools take) and "Nimbra-Root-CA.mobileconfig" (an installation profile
// with fresh UUIDs). Each file is replaced atomically and is 0600. Only the public certificate is
// ever written here.
RootCertificateExportResult exportRootCertificate(X509* certificate, const std::filesystem::path& directory);

// The profile as an XML property list around the certificate's DER bytes.
std::optional<std::string> rootCertificateProfileXml(std::span<const std::uint8_t> der);

}  // namespace nimbra::tls
