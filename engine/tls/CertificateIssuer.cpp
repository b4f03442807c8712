#include "engine/tls/CertificateIssuer.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <array>

#include "engine/IPAddressText.h"

namespace nimbra::tls {
namespace {

constexpr std::size_t kSerialNumberBytes = 20;

bool setRandomSerialNumber(X509* certificate) {
  std::array<unsigned char, kSerialNumberBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return false;
  // A positive serial that keeps its full length in DER: first byte in 1...127.
  bytes[0] &= 0x7f;
  if (bytes[0] == 0) bytes[0] = 1;
  BignumPtr number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!number) return false;
  return BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) != nullptr;
}

bool addNameEntry(X509_NAME* name, int nid, std::string_view value) {
  return X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

// Fixed extension texts only; names that come from outside are added as structured values.
bool addFixedExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
  X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool addSubjectAlternativeName(X509* certificate, std::string_view host, LeafHostKind kind) {
  GeneralNamePtr name(GENERAL_NAME_new());
  if (!name) return false;
  if (kind == LeafHostKind::ipAddress) {
    const auto bytes = ipAddressBytes(host);
    if (!bytes) return false;
    Asn1OctetStringPtr address(ASN1_OCTET_STRING_new());
    if (!address || ASN1_OCTET_STRING_set(address.get(), bytes->data(), static_cast<int>(bytes->size())) != 1)
      return false;
    GENERAL_NAME_set0_value(name.get(), GEN_IPADD, address.release());
  } else {
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    if (!dns) return false;
    if (ASN1_STRING_set(dns, host.data(), static_cast<int>(host.size())) != 1) {
      ASN1_IA5STRING_free(dns);
      return false;
    }
    GENERAL_NAME_set0_value(name.get(), GEN_DNS, dns);
  }
  GeneralNamesPtr names(GENERAL_NAMES_new());
  if (!names || sk_GENERAL_NAME_push(names.get(), name.get()) == 0) return false;
  name.release();
  return X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

bool setValidity(X509* certificate, std::time_t now, long validitySeconds) {
  return X509_time_adj_ex(X509_getm_notBefore(certificate), 0, -kCertificateBackdateSeconds, &now) != nullptr &&
         X509_time_adj_ex(X509_getm_notAfter(certificate), 0, validitySeconds, &now) != nullptr;
}

}  // namespace

LeafHostKind classifyLeafHost(std::string_view host) {
  if (host.empty() || host.size() > kMaximumHostNameLength) return LeafHostKind::invalid;
  if (ipAddressBytes(host)) return LeafHostKind::ipAddress;
  return isHostName(host) ? LeafHostKind::dnsName : LeafHostKind::invalid;
}

std::optional<std::vector<std::uint8_t>> ipAddressBytes(std::string_view host) {
  const auto address = parseIPAddress(host);
  if (!address) return std::nullopt;
  return std::vector<std::uint8_t>(address->bytes.begin(), address->bytes.begin() + address->bitCount() / 8);
}

EvpPkeyPtr makeRsaKey() {
  EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), kCertificateKeyBits) <= 0)
    return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen(context.get(), &key) <= 0) return nullptr;
  return EvpPkeyPtr(key);
}

std::optional<IssuedCertificate> makeRootCertificate(std::time_t now) {
  EvpPkeyPtr key = makeRsaKey();
  X509Ptr certificate(X509_new());
  if (!key || !certificate) return std::nullopt;
  X509* cert = certificate.get();
  if (X509_set_version(cert, X509_VERSION_3) != 1 || !setRandomSerialNumber(cert) ||
      !setValidity(cert, now, kRootCertificateValiditySeconds))
    return std::nullopt;
  X509_NAME* subject = X509_get_subject_name(cert);
  if (!addNameEntry(subject, NID_organizationName, kRootOrganization) ||
      !addNameEntry(subject, NID_commonName, kRootCommonName) || X509_set_issuer_name(cert, subject) != 1 ||
      X509_set_pubkey(cert, key.get()) != 1)
    return std::nullopt;
  X509V3_CTX context;
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  if (!addFixedExtension(cert, &context, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !addFixedExtension(cert, &context, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addFixedExtension(cert, &context, NID_subject_key_identifier, "hash"))
    return std::nullopt;
  if (X509_sign(cert, key.get(), EVP_sha256()) <= 0) return std::nullopt;
  return IssuedCertificate{std::move(certificate), std::move(key)};
}

std::optional<IssuedCertificate> makeLeafCertificate(X509* rootCertificate, EVP_PKEY* rootKey,
                                                     std::string_view host, std::time_t now, EvpPkeyPtr key) {
  const LeafHostKind kind = classifyLeafHost(host);
  if (kind == LeafHostKind::invalid || !rootCertificate || !rootKey) return std::nullopt;
  if (!key) key = makeRsaKey();
  X509Ptr certificate(X509_new());
  if (!key || !certificate) return std::nullopt;
  X509* cert = certificate.get();
  if (X509_set_version(cert, X509_VERSION_3) != 1 || !setRandomSerialNumber(cert) ||
      !setValidity(cert, now, kLeafCertificateValiditySeconds) ||
      X509_set_issuer_name(cert, X509_get_subject_name(rootCertificate)) != 1)
    return std::nullopt;
  X509_NAME* subject = X509_get_subject_name(cert);
  if (!addNameEntry(subject, NID_organizationName, kLeafOrganization)) return std::nullopt;
  if (host.size() <= kMaximumCommonNameLength && !addNameEntry(subject, NID_commonName, host)) return std::nullopt;
  if (X509_set_pubkey(cert, key.get()) != 1) return std::nullopt;
  X509V3_CTX context;
  X509V3_set_ctx(&context, rootCertificate, cert, nullptr, nullptr, 0);
  if (!addFixedExtension(cert, &context, NID_basic_constraints, "critical,CA:FALSE") ||
      !addFixedExtension(cert, &context, NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !addFixedExtension(cert, &context, NID_ext_key_usage, "serverAuth") ||
      !addSubjectAlternativeName(cert, host, kind) ||
      !addFixedExtension(cert, &context, NID_authority_key_identifier, "keyid:always"))
    return std::nullopt;
  if (X509_sign(cert, rootKey, EVP_sha256()) <= 0) return std::nullopt;
  return IssuedCertificate{std::move(certificate), std::move(key)};
}

bool isCertificateAuthority(X509* certificate) { return certificate && X509_check_ca(certificate) >= 1; }

std::optional<std::time_t> certificateExpiry(X509* certificate) {
  if (!certificate) return std::nullopt;
  struct tm expiry {};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &expiry) != 1) return std::nullopt;
  return ::timegm(&expiry);
}

}  // namespace nimbra::tls
