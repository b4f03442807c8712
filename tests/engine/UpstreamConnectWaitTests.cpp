#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/DirectTCP.h"
#include "engine/private/UpstreamConnectWait.h"
#include "platform/FileDescriptor.h"

namespace nimbra {
namespace {

sockaddr_in loopbackAt(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  return address;
}

struct Listener {
  FileDescriptor fd;
  std::uint16_t port = 0;
};

Listener listenOnLoopback(int backlog) {
  Listener listener{FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))};
  auto address = loopbackAt(0);
  EXPECT_EQ(::bind(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener.fd.get(), backlog), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  listener.port = ntohs(address.sin_port);
  return listener;
}

// A connect started without blocking, as the proxy starts its upstream's.
FileDescriptor startConnect(std::uint16_t port) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const auto address = loopbackAt(port);
  ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return socket;
}

bool becomes(int fd, short events) {
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, 10000) == 1;
}

// Where the upstream's connect goes.
enum class Upstream {
  unanswered,  // a listener whose one queue place is taken: the first packet is dropped, unanswered
  accepting,
  refusing,    // nothing listens
};

using Note = std::function<void(std::string)>;
using StartWait = std::function<void(asio::ip::tcp::socket& upstream, const Note& note)>;

// One upstream connect waited for on one serving thread, in the order that once left proxy
// connects without their limit: an event poll finds an earlier socket writable and another socket
// readable; the readable one's handler runs first, closes the earlier socket and starts the new
// connect, whose socket takes over the earlier one's bookkeeping; then the earlier socket's
// readiness is handed to the new socket's wait. The connect's limit is a timer that closes the
// socket, as the proxy's connection does. Returns what happened, in order.
std::vector<std::string> connectAfterAClosedWritableSocket(Upstream upstream, const StartWait& startWait,
                                                          std::chrono::milliseconds limit) {
  std::vector<std::string> events;
  const Note note = [&](std::string event) { events.push_back(std::move(event)); };

  Listener open = listenOnLoopback(8);
  Listener full = listenOnLoopback(0);
  const FileDescriptor filler = startConnect(full.port);  // takes the queue's one place
  EXPECT_TRUE(becomes(filler.get(), POLLOUT));
  std::uint16_t refusingPort = 0;
  { refusingPort = listenOnLoopback(1).port; }

  asio::io_context io;
  asio::ip::tcp::socket trigger(io), earlier(io), upstreamSocket(io);
  asio::steady_timer timer(io);

  FileDescriptor triggerFd = startConnect(open.port);
  EXPECT_TRUE(becomes(triggerFd.get(), POLLOUT));
  const FileDescriptor triggerPeer(::accept4(open.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_EQ(::write(triggerPeer.get(), "x", 1), 1);
  EXPECT_TRUE(becomes(triggerFd.get(), POLLIN));
  FileDescriptor earlierFd = startConnect(open.port);
  EXPECT_TRUE(becomes(earlierFd.get(), POLLOUT));

  // The readable socket is ready first, the writable one right behind it, for the same poll.
  trigger.assign(asio::ip::tcp::v4(), triggerFd.release());
  earlier.assign(asio::ip::tcp::v4(), earlierFd.release());
  trigger.async_wait(asio::socket_base::wait_read, [&](std::error_code) {
    earlier.close();
    const std::uint16_t port = upstream == Upstream::unanswered ? full.port
                               : upstream == Upstream::accepting ? open.port
                                                                 : refusingPort;
    FileDescriptor connecting = startConnect(port);
    upstreamSocket.assign(asio::ip::tcp::v4(), connecting.release());
    timer.expires_after(limit);
    timer.async_wait([&](std::error_code error) {
      if (error) return;
      note("limit");
      upstreamSocket.close();
    });
    startWait(upstreamSocket, note);
  });
  earlier.async_wait(asio::socket_base::wait_write, [](std::error_code) {});
  io.run();
  return events;
}

// The proxy's wait, ending once with the connect's outcome.
const StartWait kProxyWait = [](asio::ip::tcp::socket& upstream, const Note& note) {
  awaitUpstreamConnect(
      upstream, [] { return true; }, [note](bool connected) { note(connected ? "connected" : "failed"); });
};

TEST(UpstreamConnectWait, AWakeUpLeftByAnEarlierSocketIsNoConnectionAndEveryConnectEndsByItsLimit) {
  // The library's own wait, to show what the proxy's wait is up against: it is woken while the
  // connect is still under way.
  const auto library = connectAfterAClosedWritableSocket(
      Upstream::unanswered,
      [](asio::ip::tcp::socket& upstream, const Note& note) {
        upstream.async_wait(asio::socket_base::wait_write, [&upstream, note](std::error_code error) {
          if (error) return note("wait failed");
          note(DirectTCP::connectProgress(upstream.native_handle()) == DirectTCP::ConnectProgress::underWay
                   ? "woken while under way"
                   : "woken");
        });
      },
      std::chrono::milliseconds(100));
  ASSERT_FALSE(library.empty());
  EXPECT_EQ(library.front(), "woken while under way") << "the scene no longer leaves an earlier socket's readiness";

  const struct {
    Upstream upstream;
    std::vector<std::string> events;
  } cases[] = {
      {Upstream::unanswered, {"limit", "failed"}},
      {Upstream::accepting, {"connected", "limit"}},
      {Upstream::refusing, {"failed", "limit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.upstream));
    EXPECT_EQ(connectAfterAClosedWritableSocket(c.upstream, kProxyWait, std::chrono::milliseconds(100)), c.events);
  }
}

}  // namespace
}  // namespace nimbra
