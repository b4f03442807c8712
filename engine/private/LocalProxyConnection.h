#pragma once

// Private to the proxy server: includes Asio.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CaptureEventBuilder.h"
#include "engine/HostNameLookup.h"
#include "engine/LocalProxyConfiguration.h"
#include "engine/ProxyConnectionMachine.h"
#include "engine/private/ConnectionTimer.h"

namespace nimbra {

class LocalCaptureWriter;

// One accepted client connection, carried out with Asio: ProxyConnectionMachine decides what to
// do (read, write, connect, record, time out, close) and this class does it with the sockets, the
// timer, the name lookup and the capture writer, and reports back what happened. It lives on one
// of the server's serving threads (`Environment::io`), where it also connects, without blocking;
// the only work it sends elsewhere is the name lookup (`lookup`'s threads), the issuing of new
// certificates (on `blockingPool`), and the encoding and writing of records (the writer's own
// thread). Pending handlers keep it alive.
class LocalProxyConnection : public std::enable_shared_from_this<LocalProxyConnection> {
 public:
  struct Environment {
    asio::io_context& io;
    asio::thread_pool& blockingPool;
    HostNameLookup& lookup;
  };

  LocalProxyConnection(Environment environment, std::string id, asio::ip::tcp::socket client,
                       std::shared_ptr<const LocalProxyConfiguration> configuration,
                       std::shared_ptr<LocalCaptureWriter> writer, std::function<void(const std::string&)> onClose);
  LocalProxyConnection(const LocalProxyConnection&) = delete;
  LocalProxyConnection& operator=(const LocalProxyConnection&) = delete;

  const std::string& id() const { return id_; }
  bool isClosed() const { return machine_.isClosed(); }

  void start();
  // Ends both sides at once; safe to call any number of times.
  void close();

 private:
  // A side's read buffer: grown when a read asks for more, never cleared; only what a read filled
  // is used, and it is not read into again before the machine has let go of those bytes.
  struct ReadBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
  };

  // Hands one event to the machine and carries out its commands; what a command makes happen at
  // once (a connect that succeeds or fails on the spot) is handed on after them, in order.
  void deliver(ProxyConnectionEvent event);
  void carryOut(const ProxyConnectionCommand& command, std::vector<ProxyConnectionEvent>& happenedAtOnce);

  void read(ProxySide side, std::size_t maxBytes);
  void write(ProxySide side, std::string_view bytes);
  std::optional<ProxyConnectionEvent> connect(const sockaddr_storage& address);
  void awaitConnect(unsigned attempt);
  void lookUp(std::string_view host);
  void watchClient();
  void armTimer(std::chrono::milliseconds after);
  // Decryption (LocalProxyConnectionInterception.cpp).
  std::optional<ProxyConnectionEvent> startInterception(std::string_view host, std::uint16_t port);
  void issueCertificate(std::string serverName);
  void closeEverything();

  asio::ip::tcp::socket& socketOf(ProxySide side) { return side == ProxySide::client ? client_ : upstream_; }

  Environment environment_;
  const std::string id_;
  asio::ip::tcp::socket client_;
  asio::ip::tcp::socket upstream_;
  std::shared_ptr<LocalCaptureWriter> writer_;
  std::function<void(const std::string&)> onClose_;
  ProxyConnectionMachine machine_;
  std::optional<CaptureEventBuilder> capture_;
  std::array<ReadBuffer, 2> buffers_;
  HostNameLookup::Pending pendingLookup_;
  ConnectionTimer timer_;
  // Tells the current connect attempt's completion from those of attempts dropped before it,
  // which may still come after their socket was closed.
  unsigned connectAttempt_ = 0;
  bool watchingClient_ = false;  // an end-of-stream watch on the client is under way
};

}  // namespace nimbra
