#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbra::testing {

// A small origin server on 127.0.0.1 at a free port, run by its own thread, for tests that send
// traffic through the proxy. It records what every connection sent it.
class LoopbackOrigin {
 public:
  struct Request {
    std::string head;  // request line and header lines, blank line included
    std::string body;  // Content-Length bytes after the head
  };
  struct Reply {
    std::string bytes;
    std::chrono::milliseconds delay{0};  // waits (without blocking other connections) before answering
  };
  using Responder = std::function<Reply(const Request&)>;

  enum class Mode {
    http,                // reads one request, answers with the responder, ends its side, reads to the end
    echoAfterEnd,        // reads until the client ends its side, then sends everything back and closes
    greetThenHalfClose,  // sends the greeting, ends its side, then records what arrives until the end
    neverRead,           // accepts and keeps the connection without ever reading from it
    // Answers every request on a connection with the responder, in order, also pipelined ones, and
    // keeps the connection open whatever "Connection: close" says, until the peer ends (the reply
    // delay is not used)
    keepAliveIgnoringClose,
  };

  // An HTTP origin.
  explicit LoopbackOrigin(Responder responder);
  LoopbackOrigin(Mode mode, std::string greeting = {});
  LoopbackOrigin(Mode mode, Responder responder);
  ~LoopbackOrigin();
  LoopbackOrigin(const LoopbackOrigin&) = delete;
  LoopbackOrigin& operator=(const LoopbackOrigin&) = delete;

  std::uint16_t port() const;
  std::vector<Request> requests() const;
  // What connections of greetThenHalfClose received, one entry per finished connection.
  std::vector<std::string> receivedAfterGreeting() const;
  std::size_t acceptedCount() const;
  // Accepted connections whose socket is still open; each closes on the origin's own thread once
  // the peer has ended, a moment after the peer's close.
  std::size_t openConnectionCount() const;

  // "HTTP/1.1 200 OK" with a Content-Length body and "Connection: close".
  static std::string okResponse(const std::string& body);
  // The same without "Connection: close": the connection may carry another request.
  static std::string keepAliveResponse(const std::string& body);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace nimbra::testing
