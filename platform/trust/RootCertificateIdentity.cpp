#include "platform/trust/RootCertificateIdentity.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include "platform/trust/CertificateBytes.h"

namespace nimbra::trust {
namespace {

bool entryIs(X509_NAME* name, int index, int nid, std::string_view value) {
  X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
  if (!entry || OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) != nid) return false;
  unsigned char* text = nullptr;
  const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(entry));
  if (length < 0) return false;
  const bool equal = std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)) == value;
  OPENSSL_free(text);
  return equal;
}

}  // namespace

bool hasRootCertificateSubject(X509* certificate) {
  if (!certificate) return false;
  // Compared entry by entry as written: X509_NAME_cmp would also accept another letter case.
  X509_NAME* subject = X509_get_subject_name(certificate);
  return subject && X509_NAME_entry_count(subject) == 2 &&
         entryIs(subject, 0, NID_organizationName, kRootCertificateOrganization) &&
         entryIs(subject, 1, NID_commonName, kRootCertificateCommonName);
}

std::string nssNicknameForRootCertificate(std::span<const std::uint8_t> der) {
  return std::string(kRootCertificateCommonName) + " " + sha256Hex(der).substr(0, 16);
}

}  // namespace nimbra::trust
