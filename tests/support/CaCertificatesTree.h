#pragma once

#include <filesystem>

#include "platform/ProcessRunner.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TlsTestCertificates.h"

namespace nimbra::testing {

// A private copy of the ca-certificates layout (configuration, distribution and local
// certificates, /etc/ssl/certs) with one distribution root in it, and the real
// update-ca-certificates pointed at it, so system-store code runs without touching the machine.
class CaCertificatesTree {
 public:
  CaCertificatesTree();

  std::filesystem::path bundleFile() const { return etcCertsFolder() / "ca-certificates.crt"; }
  std::filesystem::path etcCertsFolder() const { return root_ / "etc/ssl/certs"; }
  std::filesystem::path localFolder() const { return root_ / "usr/local/share/ca-certificates"; }
  const std::filesystem::path& root() const { return root_.path(); }

  // update-ca-certificates with this tree's folders, a clean environment and no shell of ours.
  ProcessCommand updateCommand() const;
  // Runs it; false with its error text on failure.
  bool update(std::string* error = nullptr, bool fresh = false) const;

  static bool available();

 private:
  TemporaryFolder root_;
  TestCertificateAuthority distributionRoot_{"Distribution Test Root"};
};

}  // namespace nimbra::testing
