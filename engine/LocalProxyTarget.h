#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "http_framing/HTTPBodyBoundary.h"

namespace nimbra {

// The upstream target of one client connection, taken from its request head.
struct LocalProxyTarget {
  std::string host;  // as the client named it: case kept, an IPv6 literal without brackets
  std::uint16_t port = 0;
  bool isConnect = false;
  // Sent to the upstream first: empty for CONNECT; for a plain-HTTP request its head as forwarded.
  std::string initialPayload;
  // Client bytes that followed the blank line of the head in the same read. For CONNECT they
  // belong to the tunnelled stream (often the TLS ClientHello) and go out as its first bytes; for
  // a plain-HTTP request they are its body and whatever the client sent after it, and go through
  // the same checks as every later byte of the connection.
  std::string bytesAfterHead;
  // Length of the request head in the received bytes, blank line included.
  std::size_t headLength = 0;
  // A plain-HTTP request's method as forwarded, and where its body ends.
  std::string method;
  HTTPBodyBoundary requestBody;

  friend bool operator==(const LocalProxyTarget&, const LocalProxyTarget&) = default;
};

}  // namespace nimbra
