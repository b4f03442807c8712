#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nimbra::testing {

struct TestX509Deleter { void operator()(X509* x) const { X509_free(x); } };
struct TestPkeyDeleter { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct TestSslCtxDeleter { void operator()(SSL_CTX* c) const { SSL_CTX_free(c); } };
struct TestSslDeleter { void operator()(SSL* s) const { SSL_free(s); } };
struct TestSslSessionDeleter { void operator()(SSL_SESSION* s) const { SSL_SESSION_free(s); } };
using TestX509 = std::unique_ptr<X509, TestX509Deleter>;
using TestPkey = std::unique_ptr<EVP_PKEY, TestPkeyDeleter>;
using TestSslCtx = std::unique_ptr<SSL_CTX, TestSslCtxDeleter>;
using TestSsl = std::unique_ptr<SSL, TestSslDeleter>;
using TestSslSession = std::unique_ptr<SSL_SESSION, TestSslSessionDeleter>;

// A certificate with its key (P-256: quick to make, so tests can make many).
struct TestIdentity {
  TestX509 certificate;
  TestPkey key;

  // A TLS server context presenting this identity (plus `chain` certificates, when given).
  TestSslCtx makeServerContext() const;
  std::string certificatePem() const;
};

struct TestCertificateOptions {
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
  long notBeforeOffsetSeconds = -300;
  long notAfterOffsetSeconds = 86'400;
};

// A stand-in for a public certificate authority that test origins get their certificates from.
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName = "Nimbra Test Origin CA");

  TestIdentity issue(const TestCertificateOptions& options) const;
  // Writes the authority's certificate as PEM, for SSL_CERT_FILE or curl --cacert.
  void writeCertificatePem(const std::filesystem::path& file) const;
  X509* certificate() const { return identity_.certificate.get(); }

 private:
  TestIdentity identity_;
};

// A certificate that signs itself, trusted by nobody.
TestIdentity makeSelfSignedIdentity(const std::string& dnsName);

std::string pemOf(X509* certificate);

}  // namespace nimbra::testing
