#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/LoopbackAcceptLoop.h"
#include "tests/support/TlsTestCertificates.h"

namespace nimbra::testing {

// An HTTPS server on 127.0.0.1 that serves fixed files by path, one request per connection. Its
// certificate (for "localhost" and 127.0.0.1) comes from an authority of its own, written to
// `folder`/"file-server-ca.pem" for SSL_CERT_FILE; nothing else trusts it. Unknown paths get 404.
class LoopbackHttpsFileServer {
 public:
  explicit LoopbackHttpsFileServer(const std::filesystem::path& folder);
  LoopbackHttpsFileServer(const LoopbackHttpsFileServer&) = delete;
  LoopbackHttpsFileServer& operator=(const LoopbackHttpsFileServer&) = delete;

  void serve(const std::string& path, std::string body);
  // Answers `path` with 302 and the given Location.
  void redirect(const std::string& path, const std::string& location);

  // "https://localhost:<port><path>".
  std::string url(const std::string& path) const;
  std::uint16_t port() const { return loop_.port(); }
  const std::filesystem::path& certificateAuthorityFile() const { return authorityFile_; }
  // Requests received for `path` (answered or not).
  std::size_t requestCount(const std::string& path) const;

 private:
  void answer(int fd);

  TestCertificateAuthority authority_;
  TestIdentity identity_;
  TestSslCtx context_;
  std::filesystem::path authorityFile_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> responses_;
  std::map<std::string, std::size_t> requests_;
  // Last: it stops before the members its connections use go away.
  LoopbackAcceptLoop loop_;
};

}  // namespace nimbra::testing
