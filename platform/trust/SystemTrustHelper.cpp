#include "platform/trust/SystemTrustHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "platform/DescriptorIO.h"
#include "platform/FileDescriptor.h"
#include "platform/Text.h"
#include "platform/trust/CertificateBytes.h"
#include "platform/trust/RootCertificateIdentity.h"

namespace nimbra::trust {
namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN ";

SystemTrustHelperResult failure(SystemTrustHelperStatus status, std::string message) {
  return {status, std::move(message)};
}

std::string systemError(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The DER bytes of the input's one PEM block, when that block is a certificate.
std::optional<CertificateDer> singleCertificateBlock(std::string_view input, std::string* reason) {
  const std::string_view body = trimmed(input);
  std::size_t blocks = 0;
  for (std::size_t at = body.find(kBeginMarker); at != std::string_view::npos;
       at = body.find(kBeginMarker, at + kBeginMarker.size())) {
    ++blocks;
  }
  if (blocks != 1 || !body.starts_with("-----BEGIN CERTIFICATE-----") || !body.ends_with("-----END CERTIFICATE-----")) {
    *reason = blocks > 1 ? "more than one PEM block" : "not exactly one PEM certificate";
    return std::nullopt;
  }
  BioPtr bio(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (!bio || PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
    ERR_clear_error();
    *reason = "the PEM block does not decode";
    return std::nullopt;
  }
  const bool isCertificate = std::strcmp(name, "CERTIFICATE") == 0 && header[0] == '\0';
  CertificateDer der(data, data + (length > 0 ? length : 0));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  if (!isCertificate) {
    *reason = "the PEM block is not a plain certificate";
    return std::nullopt;
  }
  return der;
}

SystemTrustHelperResult runUpdate(const SystemTrustHelperLayout& layout, bool fresh) {
  ProcessCommand command = layout.updateCommand;
  // Without --fresh, update-ca-certificates leaves the links of a removed local certificate in
  // place (it only counts removals listed in its configuration).
  if (fresh) command.arguments.push_back("--fresh");
  const ProcessResult update = runProcess(command);
  if (update.succeeded()) return {};
  std::string detail(trimmed(update.standardError));
  if (detail.size() > 500) detail.resize(500);
  return failure(SystemTrustHelperStatus::updateFailed,
                 "update-ca-certificates: " + update.describe() + (detail.empty() ? "" : ": " + detail));
}

FileDescriptor openCertificateFolder(const std::filesystem::path& folder) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor directory(::open(folder.c_str(), flags));
  if (!directory && errno == ENOENT && ::mkdir(folder.c_str(), 0755) == 0) {
    directory.reset(::open(folder.c_str(), flags));
  }
  return directory;
}

}  // namespace

std::filesystem::path installedSystemTrustHelperPath() { return NIMBRA_TRUST_HELPER_PATH; }

SystemTrustHelperLayout SystemTrustHelperLayout::standard() {
  SystemTrustHelperLayout layout;
  layout.localCertificatesFolder = "/usr/local/share/ca-certificates";
  layout.updateCommand.program = "/usr/sbin/update-ca-certificates";
  // Nothing of the caller's environment reaches a program run as root.
  layout.updateCommand.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
  layout.updateCommand.timeout = std::chrono::minutes(2);
  return layout;
}

std::optional<std::string> acceptedRootCertificatePem(std::string_view input, std::string* reason) {
  std::string ignored;
  if (!reason) reason = &ignored;
  if (input.size() > kSystemTrustInputLimit) {
    *reason = "input larger than 64 KiB";
    return std::nullopt;
  }
  const auto der = singleCertificateBlock(input, reason);
  if (!der) return std::nullopt;
  X509Ptr certificate = certificateFromDer(*der);
  if (!certificate) {
    *reason = "the block is not a DER certificate";
    return std::nullopt;
  }
  if (!hasRootCertificateSubject(certificate.get())) {
    *reason = "the subject is not the application's root subject";
    return std::nullopt;
  }
  EVP_PKEY* key = X509_get0_pubkey(certificate.get());
  const bool selfSigned = key && X509_check_issued(certificate.get(), certificate.get()) == X509_V_OK &&
                          X509_verify(certificate.get(), key) == 1;
  ERR_clear_error();
  if (!selfSigned) {
    *reason = "the certificate is not self-signed";
    return std::nullopt;
  }
  if (X509_check_ca(certificate.get()) != 1 || !(X509_get_extension_flags(certificate.get()) & EXFLAG_CA)) {
    *reason = "the certificate is not a certificate authority";
    return std::nullopt;
  }
  std::string pem = pemOf(certificate.get());
  if (pem.empty()) *reason = "the certificate cannot be encoded";
  return pem.empty() ? std::nullopt : std::optional<std::string>(std::move(pem));
}


SystemTrustHelperResult installSystemRootCertificate(std::string_view input, const SystemTrustHelperLayout& layout) {
  std::string reason;
  const auto pem = acceptedRootCertificatePem(input, &reason);
  if (!pem) return failure(SystemTrustHelperStatus::refused, "refused: " + reason);

  FileDescriptor folder = openCertificateFolder(layout.localCertificatesFolder);
  if (!folder) return failure(SystemTrustHelperStatus::writeFailed, systemError(layout.localCertificatesFolder.string()));
  const std::string target(kSystemTrustCertificateFileName);
  struct stat existing{};
  if (::fstatat(folder.get(), target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode)) {
    return failure(SystemTrustHelperStatus::writeFailed, "refused: " + target + " exists and is not a regular file");
  }
  const std::string temporary = "." + target + "." + std::to_string(::getpid());
  ::unlinkat(folder.get(), temporary.c_str(), 0);
  FileDescriptor file(
      ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) return failure(SystemTrustHelperStatus::writeFailed, systemError(temporary));
  const bool written = writeAll(file.get(), *pem) && ::fchmod(file.get(), 0644) == 0 && ::fsync(file.get()) == 0;
  const int closed = ::close(file.release());
  if (!written || closed != 0 || ::renameat(folder.get(), temporary.c_str(), folder.get(), target.c_str()) != 0) {
    const std::string error = systemError(target);
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return failure(SystemTrustHelperStatus::writeFailed, error);
  }
  ::fsync(folder.get());
  return runUpdate(layout, false);
}

SystemTrustHelperResult removeSystemRootCertificate(const SystemTrustHelperLayout& layout) {
  FileDescriptor folder(::open(layout.localCertificatesFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder) {
    const std::string target(kSystemTrustCertificateFileName);
    struct stat existing{};
    if (::fstatat(folder.get(), target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(existing.st_mode)) {
        return failure(SystemTrustHelperStatus::writeFailed, "refused: " + target + " is a folder");
      }
      // unlinkat removes a link itself, never what it points to.
      if (::unlinkat(folder.get(), target.c_str(), 0) != 0) {
        return failure(SystemTrustHelperStatus::writeFailed, systemError(target));
      }
      ::fsync(folder.get());
    }
  } else if (errno != ENOENT) {
    return failure(SystemTrustHelperStatus::writeFailed, systemError(layout.localCertificatesFolder.string()));
  }
  // Also when there was no file: an earlier failed update may have left the bundle behind.
  return runUpdate(layout, true);
}

SystemTrustHelperResult runSystemTrustHelper(std::span<const std::string_view> arguments, int inputDescriptor,
                                             const SystemTrustHelperLayout& layout) {
  if (arguments.size() == 1 && arguments[0] == kSystemTrustInstallArgument) {
    std::string input;
    if (!readAtMost(inputDescriptor, kSystemTrustInputLimit, input)) {
      return failure(SystemTrustHelperStatus::refused, "refused: input larger than 64 KiB or unreadable");
    }
    return installSystemRootCertificate(input, layout);
  }
  if (arguments.size() == 1 && arguments[0] == kSystemTrustRemoveArgument) return removeSystemRootCertificate(layout);
  return failure(SystemTrustHelperStatus::usage, "usage: nimbra-zorve-trust-helper install|remove");
}

}  // namespace nimbra::trust
