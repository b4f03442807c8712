#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/LoopbackAcceptLoop.h"
#include "tests/support/TlsTestCertificates.h"

namespace nimbra::testing {

// An HTTPS origin on 127.0.0.1 that answers every request with one fixed page and closes. Its
// certificate (for "localhost" and 127.0.0.1) comes from an authority of its own, written to
// `folder`/"page-origin-ca.pem" for SSL_CERT_FILE or curl --cacert.
class TlsPageOrigin {
 public:
  // `handshakeDelay` holds back each TLS handshake, as a far-away server would.
  TlsPageOrigin(const std::filesystem::path& folder, std::string page,
                std::chrono::milliseconds handshakeDelay = std::chrono::milliseconds(0));
  TlsPageOrigin(const TlsPageOrigin&) = delete;
  TlsPageOrigin& operator=(const TlsPageOrigin&) = delete;

  std::uint16_t port() const { return loop_.port(); }
  const std::filesystem::path& certificateAuthorityFile() const { return authorityFile_; }
  std::size_t servedCount() const { return served_.load(); }
  // Handshakes that resumed an earlier session (the origin hands out session tickets).
  std::size_t resumedCount() const { return resumed_.load(); }
  // Body bytes (as announced by Content-Length) of the last request served.
  std::size_t lastBodyBytes() const { return lastBodyBytes_.load(); }
  // The response sent for every request.
  std::string response() const;

 private:
  void serveOne(int fd);

  TestCertificateAuthority authority_;
  TestIdentity identity_;
  TestSslCtx context_;
  std::filesystem::path authorityFile_;
  std::string page_;
  std::atomic<std::size_t> served_{0};
  std::atomic<std::size_t> resumed_{0};
  std::atomic<std::size_t> lastBodyBytes_{0};
  std::chrono::milliseconds handshakeDelay_;
  // Last: it stops before the members its connections use go away.
  LoopbackAcceptLoop loop_;
};

}  // namespace nimbra::testing
