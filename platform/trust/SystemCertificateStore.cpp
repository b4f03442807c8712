#include "platform/trust/SystemCertificateStore.h"

#include <cstdio>
#include <string>

#include "platform/trust/CertificateBytes.h"

namespace nimbra::trust {
namespace {

// The Debian bundle is about 200 KiB; anything far larger is not a certificate file of ours.
constexpr std::size_t kLargestCertificateFile = 16 * 1024 * 1024;
constexpr int kMostLocalFiles = 4096;
// OpenSSL numbers certificates that share a subject hash .0, .1, …
constexpr int kMostHashCollisions = 64;

bool fileHoldsCertificate(const std::filesystem::path& file, const CertificateDer& der) {
  std::string contents;
  if (!readSmallFile(file, kLargestCertificateFile, contents)) return false;
  for (const auto& certificate : certificatesFromPem(contents)) {
    if (derOf(certificate.get()) == der) return true;
  }
  return false;
}

bool hashedFolderHolds(const std::filesystem::path& folder, X509* certificate, const CertificateDer& der) {
  char name[32];
  const unsigned long hash = X509_subject_name_hash(certificate);
  for (int index = 0; index < kMostHashCollisions; ++index) {
    std::snprintf(name, sizeof name, "%08lx.%d", hash, index);
    const std::filesystem::path link = folder / name;
    std::error_code error;
    if (!std::filesystem::exists(link, error)) return false;
    if (fileHoldsCertificate(link, der)) return true;
  }
  return false;
}

bool localFolderHolds(const std::filesystem::path& folder, const CertificateDer& der) {
  std::error_code error;
  // update-ca-certificates takes every *.crt below the folder, following links.
  std::filesystem::recursive_directory_iterator it(
      folder, std::filesystem::directory_options::follow_directory_symlink |
                  std::filesystem::directory_options::skip_permission_denied,
      error);
  int seen = 0;
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (++seen > kMostLocalFiles) break;
    if (it->path().extension() != ".crt" || !it->is_regular_file(error)) continue;
    if (fileHoldsCertificate(it->path(), der)) return true;
  }
  return false;
}

}  // namespace

SystemCertificateLayout SystemCertificateLayout::standard() {
  return {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs", "/usr/local/share/ca-certificates"};
}

StoreTrust systemStoreTrust(const SystemCertificateLayout& layout, X509* certificate) {
  const CertificateDer der = derOf(certificate);
  if (der.empty()) return StoreTrust::absent;
  if (fileHoldsCertificate(layout.bundleFile, der) || hashedFolderHolds(layout.hashedFolder, certificate, der)) {
    return StoreTrust::trusted;
  }
  return localFolderHolds(layout.localFolder, der) ? StoreTrust::installed : StoreTrust::absent;
}

}  // namespace nimbra::trust
