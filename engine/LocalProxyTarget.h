#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbra {

// The upstream target of one client connection, taken from its request head.
struct LocalProxyTarget {
  std::string host;  // as the client named it: case kept, an IPv6 literal without brackets
  std::uint16_t port = 0;
  bool isConnect = false;
  // Sent to the upstream first: empty for CONNECT; for a plain-HTTP request the forwarded head
  // followed by the body bytes that came with it.
  std::string initialPayload;
  // CONNECT only: client bytes that followed the blank line of the head in the same read. They
  // belong to the tunnelled stream (often the TLS ClientHello) and go out as its first bytes.
  std::string bytesAfterHead;
  // Length of the request head in the received bytes, blank line included.
  std::size_t headLength = 0;

  friend bool operator==(const LocalProxyTarget&, const LocalProxyTarget&) = default;
};

}  // namespace nimbra
