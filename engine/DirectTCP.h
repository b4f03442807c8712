#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"

namespace nimbra::DirectTCP {

// Why an upstream connection could not be opened. None of these has a message of its own: the
// client only ever sees 502 "Bad Gateway", or 403 "Proxy loop detected" for `proxyLoop`.
struct ConnectError {
  enum class Kind {
    connectFailed,  // `systemError` holds errno of the last failed attempt
    resolveFailed,  // name resolution failed or gave no address
    timeout,        // the last attempt timed out
    proxyLoop,      // the name resolved to this machine at the proxy's own port
  };
  Kind kind = Kind::connectFailed;
  int systemError = 0;
};

std::string_view to_string(ConnectError::Kind kind);

struct ConnectResult {
  FileDescriptor socket;  // connected, blocking, close-on-exec; empty on failure
  std::optional<ConnectError> error;
};

// The addresses of `host` in the resolver's order, their ports 0; empty when the name cannot be
// resolved or has no address. A host with a NUL inside has none: the resolver would read only the
// text before it. Blocks while name servers answer: never call it on a thread that serves
// connections.
std::vector<sockaddr_storage> resolveHost(const std::string& host);

// The length of an IPv4 or IPv6 address (0 for any other family), and the same address at `port`.
socklen_t addressLength(const sockaddr_storage& address);
sockaddr_storage withPort(sockaddr_storage address, std::uint16_t port);

// Resolves `host` and connects to its addresses in the resolver's order, each attempt bounded by
// `timeout`. Blocks: the proxy's connections connect asynchronously instead.
// With a `proxyPort`, an address of this machine (loopback or unspecified) at that port is
// refused as a loop before anything is connected, whatever name led to it.
ConnectResult connect(const std::string& host, std::uint16_t port, std::chrono::seconds timeout,
                      std::optional<std::uint16_t> proxyPort = std::nullopt);

// Where a connect started without blocking stands once its socket has been reported writable. A
// report is no proof: an event poll may pass on readiness that belonged to an earlier socket (one
// closed while its event waited to be handled, whose bookkeeping the new socket took over), and a
// socket still waiting for its peer's answer has no error to show. So the socket's own state
// decides: still under way (its first packet unanswered), failed (closed, refused or reset), or
// connected (established, or ended by its peer since).
enum class ConnectProgress { underWay, connected, failed };
ConnectProgress connectProgress(int fd);

// True when the address is this machine (127.0.0.0/8, ::1, 0.0.0.0, ::, or IPv4-mapped forms of
// these) at `port`.
bool isThisMachineAtPort(const sockaddr* address, socklen_t length, std::uint16_t port);

// Writes every byte, blocking; never raises SIGPIPE. False when the peer is gone or a send fails.
bool sendAll(int fd, std::string_view data);

}  // namespace nimbra::DirectTCP
