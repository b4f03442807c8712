#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileDescriptor.h"

namespace nimbra::testing {

// A blocking TCP client on 127.0.0.1 for tests that speak to a server byte by byte. Every wait is
// bounded by the time-out given at connect, so a test fails instead of hanging.
class LoopbackClient {
 public:
  explicit LoopbackClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  bool isConnected() const { return static_cast<bool>(socket_); }
  int fd() const { return socket_.get(); }

  bool send(std::string_view bytes);
  // Ends the sending side; the other direction stays open.
  void shutdownSending();
  // Reads until the peer closes (or the time-out passes); everything received.
  std::string readToEnd();
  // Reads until `count` bytes have come, the peer closes or the time-out passes.
  std::string readExactly(std::size_t count);
  // Reads until `marker` has been received; everything received so far.
  std::string readUntil(std::string_view marker);
  // True when nothing arrives (and the peer does not close) within `wait`.
  bool staysSilent(std::chrono::milliseconds wait);

 private:
  FileDescriptor socket_;
};

// A port on 127.0.0.1 that nothing is bound to at the moment of the call; 0 when none is free.
// Chosen at random below the kernel's ephemeral range: the kernel hands ports of that range to
// every other test process's port-0 binds and outgoing connections, which could take the port
// between this call and the bind of whoever asked for it.
std::uint16_t unusedLoopbackPort();

// A connected, blocking TCP socket to 127.0.0.1:port with TCP_NODELAY, or an empty one.
FileDescriptor connectLoopback(std::uint16_t port);

// True once something accepts connections at 127.0.0.1:port, trying until the time-out.
bool waitUntilListening(std::uint16_t port, std::chrono::milliseconds timeout);

// Sends all of `bytes` (never raising SIGPIPE); false when the peer is gone or an error comes.
bool sendAll(int fd, std::string_view bytes);

// Descriptors this process has open right now.
std::size_t openDescriptorCount();

}  // namespace nimbra::testing
