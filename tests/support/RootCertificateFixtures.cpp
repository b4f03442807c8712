#include "tests/support/RootCertificateFixtures.h"

#include <openssl/ec.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "platform/ProcessRunner.h"

namespace nimbra::testing {
namespace {

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) throw std::runtime_error(std::string("bad test extension ") + value);
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

}  // namespace

TestIdentity makeRootLikeCertificate(const RootCertificateShape& shape) {
  TestIdentity identity{TestX509(X509_new()), TestPkey(EVP_EC_gen("P-256"))};
  X509* certificate = identity.certificate.get();
  X509_set_version(certificate, X509_VERSION_3);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  serial[0] |= 0x01;
  ASN1_INTEGER* number = X509_get_serialNumber(certificate);
  BIGNUM* value = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(value, number);
  BN_free(value);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -300);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 86'400);
  X509_NAME* subject = X509_get_subject_name(certificate);
  if (!shape.organization.empty()) {
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(shape.organization.c_str()), -1, -1, 0);
  }
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(shape.commonName.c_str()), -1, -1, 0);
  X509* issuer = shape.signer ? shape.signer->certificate.get() : certificate;
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
  X509_set_pubkey(certificate, identity.key.get());
  addExtension(certificate, issuer, NID_basic_constraints, shape.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  addExtension(certificate, issuer, NID_key_usage,
               shape.authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  addExtension(certificate, issuer, NID_subject_key_identifier, "hash");
  X509_sign(certificate, shape.signer ? shape.signer->key.get() : identity.key.get(), EVP_sha256());
  return identity;
}

std::vector<std::uint8_t> derOf(X509* certificate) {
  const int length = i2d_X509(certificate, nullptr);
  std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
  unsigned char* cursor = der.data();
  i2d_X509(certificate, &cursor);
  return der;
}

std::optional<std::filesystem::path> certutilProgram() { return findExecutableOnPath("certutil"); }

int runCertutil(const std::vector<std::string>& arguments, const std::string& input, std::string* output) {
  const auto program = certutilProgram();
  if (!program) throw std::runtime_error("certutil is not installed");
  ProcessCommand command;
  command.program = *program;
  command.arguments = arguments;
  command.standardInput = input;
  const ProcessResult result = runProcess(command);
  if (output) *output = result.standardOutput + result.standardError;
  return result.outcome == ProcessResult::Outcome::exited ? result.exitCode : -1;
}

void makeNssDatabase(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::string output;
  if (runCertutil({"-N", "-d", "sql:" + folder.string(), "--empty-password"}, {}, &output) != 0) {
    throw std::runtime_error("certutil -N failed: " + output);
  }
}

void addToNssDatabase(const std::filesystem::path& folder, X509* certificate, const std::string& nickname,
                      const std::string& trust) {
  std::string output;
  if (runCertutil({"-A", "-d", "sql:" + folder.string(), "-n", nickname, "-t", trust, "-a"}, pemOf(certificate),
                  &output) != 0) {
    throw std::runtime_error("certutil -A failed: " + output);
  }
}

std::string listNssDatabase(const std::filesystem::path& folder) {
  std::string output;
  runCertutil({"-L", "-d", "sql:" + folder.string()}, {}, &output);
  return output;
}

}  // namespace nimbra::testing
