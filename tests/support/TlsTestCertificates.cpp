#include "tests/support/TlsTestCertificates.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>
#include <string_view>

namespace nimbra::testing {
namespace {

TestPkey makeKey(TestKeyKind kind) {
  EVP_PKEY* key = kind == TestKeyKind::rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("test key generation failed");
  return TestPkey(key);
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) throw std::runtime_error("bad test extension " + value);
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

TestIdentity makeCertificate(const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority,
                             const TestCertificateOptions& options) {
  TestIdentity identity{TestX509(X509_new()), makeKey(options.keyKind)};
  X509* certificate = identity.certificate.get();
  X509_set_version(certificate, X509_VERSION_3);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(certificate), options.notBeforeOffsetSeconds);
  X509_gmtime_adj(X509_getm_notAfter(certificate), options.notAfterOffsetSeconds);
  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : subject);
  X509_set_pubkey(certificate, identity.key.get());
  X509* signer = issuer ? issuer : certificate;
  addExtension(certificate, signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (authority) {
    addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    std::string names;
    const auto add = [&names](std::string_view kind, const std::string& value) {
      if (!names.empty()) names += ',';
      names.append(kind).append(value);
    };
    for (const auto& name : options.dnsNames) add("DNS:", name);
    for (const auto& ip : options.ipAddresses) add("IP:", ip);
    if (!names.empty()) addExtension(certificate, signer, NID_subject_alt_name, names);
  }
  X509_sign(certificate, issuerKey ? issuerKey : identity.key.get(), EVP_sha256());
  return identity;
}

}  // namespace

TestSslCtx TestIdentity::makeServerContext() const {
  TestSslCtx context(SSL_CTX_new(TLS_server_method()));
  SSL_CTX_use_certificate(context.get(), certificate.get());
  SSL_CTX_use_PrivateKey(context.get(), key.get());
  return context;
}

std::string TestIdentity::certificatePem() const { return pemOf(certificate.get()); }

std::string TestIdentity::privateKeyPem() const {
  tls::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string pemOf(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName, TestKeyKind keyKind)
    : identity_(makeCertificate(commonName, nullptr, nullptr, true, [keyKind] {
        TestCertificateOptions options;
        options.keyKind = keyKind;
        return options;
      }())) {}

TestIdentity TestCertificateAuthority::issue(const TestCertificateOptions& options) const {
  const std::string commonName = options.dnsNames.empty() ? "test origin" : options.dnsNames.front();
  return makeCertificate(commonName, identity_.certificate.get(), identity_.key.get(), false, options);
}

void TestCertificateAuthority::writeCertificatePem(const std::filesystem::path& file) const {
  std::ofstream(file, std::ios::binary) << identity_.certificatePem();
}

TestIdentity makeSelfSignedIdentity(const std::string& dnsName) {
  TestCertificateOptions options;
  options.dnsNames = {dnsName};
  TestIdentity identity = makeCertificate(dnsName, nullptr, nullptr, false, options);
  return identity;
}

}  // namespace nimbra::testing
