#include "platform/trust/CertificateBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/DescriptorIO.h"
#include "platform/FileDescriptor.h"

namespace nimbra::trust {

X509Ptr certificateFromDer(std::span<const std::uint8_t> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const unsigned char* cursor = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate || cursor != der.data() + der.size()) return nullptr;
  return certificate;
}

CertificateDer derOf(X509* certificate) {
  const int length = certificate ? i2d_X509(certificate, nullptr) : -1;
  if (length <= 0) return {};
  CertificateDer der(static_cast<std::size_t>(length));
  unsigned char* cursor = der.data();
  if (i2d_X509(certificate, &cursor) != length) return {};
  return der;
}

std::string pemOf(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !certificate || PEM_write_bio_X509(bio.get(), certificate) != 1) return {};
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0x0F]);
  }
  return hex;
}

std::vector<X509Ptr> certificatesFromPem(std::string_view pem) {
  std::vector<X509Ptr> certificates;
  if (pem.empty() || pem.size() > static_cast<std::size_t>(INT_MAX)) return certificates;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return certificates;
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certificates.emplace_back(certificate);
  }
  // The end of the text leaves a "no start line" entry behind; it belongs to no caller.
  ERR_clear_error();
  return certificates;
}

bool readSmallFile(const std::filesystem::path& file, std::size_t limit, std::string& contents, int* error) {
  const auto fail = [error](int number) {
    if (error) *error = number;
    return false;
  };
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(errno);
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode)) return fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(EFBIG);
  errno = 0;
  if (!readAtMost(fd.get(), limit, contents)) return fail(errno != 0 ? errno : EFBIG);
  return true;
}

}  // namespace nimbra::trust
