#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/tls/OpenSslHandles.h"

namespace nimbra::tls {

// TLS sessions of upstream servers, so that a browser's many connections to one site cost one
// full upstream handshake. An entry is keyed by where the connection goes (host and port) and by
// the name the server's certificate was verified for, and is stored only after that check
// passed: a session is offered again only for the same destination and the same verified name.
// Bounded; the entry used longest ago goes first. Shared by every serving thread.
class UpstreamSessionCache {
 public:
  static constexpr std::size_t kCapacity = 256;

  static UpstreamSessionCache& shared();

  // A new reference to the session stored for this destination and name, when it can still be
  // resumed at `now`; an expired one is dropped.
  SslSessionPtr find(std::string_view host, std::uint16_t port, std::string_view verifiedName, std::time_t now);
  // Keeps a new reference to `session`, replacing what was stored under the same key.
  void store(std::string_view host, std::uint16_t port, std::string_view verifiedName, SSL_SESSION* session);
  void clear();
  std::size_t size();

 private:
  struct Entry {
    std::string key;
    SslSessionPtr session;
  };
  static std::string keyOf(std::string_view host, std::uint16_t port, std::string_view verifiedName);

  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace nimbra::tls
