#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace nimbra::testing {

// An HTTPS origin on 127.0.0.1 with a certificate for "localhost" and 127.0.0.1, issued by a
// certificate authority made for this origin alone. It answers every request with the request's
// body as its body, so a transfer can be compared byte for byte in both directions.
class LoopbackTlsOrigin {
 public:
  // Writes the authority's certificate (PEM) to `folder`/"origin-ca.pem".
  explicit LoopbackTlsOrigin(const std::filesystem::path& folder);
  ~LoopbackTlsOrigin();
  LoopbackTlsOrigin(const LoopbackTlsOrigin&) = delete;
  LoopbackTlsOrigin& operator=(const LoopbackTlsOrigin&) = delete;

  std::uint16_t port() const;
  const std::filesystem::path& certificateAuthorityFile() const;
  std::size_t servedCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nimbra::testing
