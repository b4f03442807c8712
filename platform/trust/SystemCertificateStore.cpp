#include "platform/trust/SystemCertificateStore.h"

#include <sys/stat.h>

#include <cerrno>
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

// What has been read of the store, and the first part of it that could not be.
class StoreReading {
 public:
  explicit StoreReading(const CertificateDer& der) : der_(der) {}

  // Whether the file holds the certificate; a file that is not there holds nothing.
  bool fileHolds(const std::filesystem::path& file) {
    std::string contents;
    int error = 0;
    if (!readSmallFile(file, kLargestCertificateFile, contents, &error)) {
      if (error != ENOENT) note(file, error);
      return false;
    }
    for (const auto& certificate : certificatesFromPem(contents)) {
      if (derOf(certificate.get()) == der_) return true;
    }
    return false;
  }

  bool hashedFolderHolds(const std::filesystem::path& folder, X509* certificate) {
    char name[32];
    const unsigned long hash = X509_subject_name_hash(certificate);
    for (int index = 0; index < kMostHashCollisions; ++index) {
      std::snprintf(name, sizeof name, "%08lx.%d", hash, index);
      const std::filesystem::path link = folder / name;
      struct stat info {};
      if (::lstat(link.c_str(), &info) != 0) {
        if (errno != ENOENT) note(link, errno);
        return false;
      }
      if (fileHolds(link)) return true;
    }
    return false;
  }

  bool localFolderHolds(const std::filesystem::path& folder) {
    std::error_code error;
    // update-ca-certificates takes every *.crt below the folder, following links.
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::follow_directory_symlink,
                                                     error);
    // The entry last reached: a folder among them that cannot be entered stops the walk there.
    std::filesystem::path last = folder;
    int seen = 0;
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (++seen > kMostLocalFiles) break;
      last = it->path();
      std::error_code typeError;
      if (last.extension() != ".crt" || !it->is_regular_file(typeError)) continue;
      if (fileHolds(last)) return true;
    }
    // A folder that is not there holds nothing; one that cannot be walked may.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
      note(last, error.value());
    return false;
  }

  const std::optional<SystemStoreUnread>& unread() const { return unread_; }

 private:
  void note(const std::filesystem::path& where, int error) {
    if (!unread_) unread_ = SystemStoreUnread{where, error};
  }

  const CertificateDer& der_;
  std::optional<SystemStoreUnread> unread_;
};

}  // namespace

SystemCertificateLayout SystemCertificateLayout::standard() {
  return {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs", "/usr/local/share/ca-certificates"};
}

StoreTrust systemStoreTrust(const SystemCertificateLayout& layout, X509* certificate,
                            std::optional<SystemStoreUnread>* unread) {
  if (unread) unread->reset();
  const CertificateDer der = derOf(certificate);
  if (der.empty()) return StoreTrust::absent;
  StoreReading reading(der);
  if (reading.fileHolds(layout.bundleFile) || reading.hashedFolderHolds(layout.hashedFolder, certificate)) {
    return StoreTrust::trusted;
  }
  const bool local = reading.localFolderHolds(layout.localFolder);
  if (unread) *unread = reading.unread();
  return local ? StoreTrust::installed : StoreTrust::absent;
}

}  // namespace nimbra::trust
