#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TlsTestCertificates.h"

namespace nimbra::testing {

// How a stand-in for the application's root certificate is made; the defaults give a valid one
// (O = "Nimbra Zorve", CN = "Nimbra Zorve Root CA", self-signed, CA:TRUE).
struct RootCertificateShape {
  std::string organization = "Nimbra Zorve";
  std::string commonName = "Nimbra Zorve Root CA";
  bool authority = true;
  // Signed by this other identity instead of itself.
  const TestIdentity* signer = nullptr;
};

TestIdentity makeRootLikeCertificate(const RootCertificateShape& shape = {});

std::vector<std::uint8_t> derOf(X509* certificate);

// certutil from libnss3-tools, or none when it is not installed (tests then skip).
std::optional<std::filesystem::path> certutilProgram();

// Runs certutil with the arguments (no shell) and `input` on its standard input; its exit status,
// with its output in `output` when given.
int runCertutil(const std::vector<std::string>& arguments, const std::string& input = {}, std::string* output = nullptr);

// An empty NSS database without a password in `folder` (created when missing).
void makeNssDatabase(const std::filesystem::path& folder);
// Adds the certificate under `nickname` with the trust attributes (e.g. "C,,").
void addToNssDatabase(const std::filesystem::path& folder, X509* certificate, const std::string& nickname,
                      const std::string& trust);
// `certutil -L` of the database.
std::string listNssDatabase(const std::filesystem::path& folder);

}  // namespace nimbra::testing
