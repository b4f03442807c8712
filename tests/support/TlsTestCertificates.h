#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/tls/OpenSslHandles.h"

namespace nimbra::testing {

using TestX509 = tls::X509Ptr;
using TestPkey = tls::EvpPkeyPtr;
using TestSslCtx = tls::SslCtxPtr;
using TestSsl = tls::SslPtr;
using TestSslSession = tls::SslSessionPtr;

// P-256 keys are quick to make, so tests can make many; RSA-2048 is what most sites present,
// for measurements that should cost what real handshakes cost.
enum class TestKeyKind { p256, rsa2048 };

// A certificate with its key.
struct TestIdentity {
  TestX509 certificate;
  TestPkey key;

  // A TLS server context presenting this identity (plus `chain` certificates, when given).
  TestSslCtx makeServerContext() const;
  std::string certificatePem() const;
  std::string privateKeyPem() const;
};

struct TestCertificateOptions {
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
  long notBeforeOffsetSeconds = -300;
  long notAfterOffsetSeconds = 86'400;
  TestKeyKind keyKind = TestKeyKind::p256;
};

// A stand-in for a public certificate authority that test origins get their certificates from.
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName = "Nimbra Test Origin CA",
                                    TestKeyKind keyKind = TestKeyKind::p256);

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
