#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/TemporaryFolder.h"
#include "tests/support/TlsTestCertificates.h"

namespace nimbra::testing {

// Debian's nginx as an origin on 127.0.0.1 at a free port, in one process with a configuration
// and folder of its own, for tests that need a real server's reading of a request. Every request
// is answered 200 with the body "<protocol> <method> <target> host=<Host field>", so a test sees
// what the server made of what reached it; requests under "/files/" get the files of
// `filesFolder()` as nginx serves static files (ETag, Last-Modified, 304 to a matching
// conditional request). Connections stay open for further requests, as nginx keeps them.
// `isRunning` is false when nginx is missing or did not start; the process ends with the object.
class LoopbackNginx {
 public:
  LoopbackNginx();
  // Serves HTTPS with this certificate and key instead of plain HTTP.
  explicit LoopbackNginx(const TestIdentity& tlsIdentity);
  ~LoopbackNginx();
  LoopbackNginx(const LoopbackNginx&) = delete;
  LoopbackNginx& operator=(const LoopbackNginx&) = delete;

  bool isRunning() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  std::filesystem::path filesFolder() const { return folder_ / "files"; }

 private:
  void start(const TestIdentity* tlsIdentity);

  TemporaryFolder folder_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace nimbra::testing
