#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "engine/DirectTCP.h"

namespace nimbra {
namespace {

sockaddr_in6 v6(const char* text, std::uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  inet_pton(AF_INET6, text, &address.sin6_addr);
  return address;
}

sockaddr_in v4(const char* text, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, text, &address.sin_addr);
  return address;
}

TEST(DirectTCP, RecognisesThisMachineAtAPort) {
  for (const char* text : {"127.0.0.1", "127.1.2.3", "0.0.0.0"}) {
    const auto address = v4(text, 8899);
    EXPECT_TRUE(DirectTCP::isThisMachineAtPort(reinterpret_cast<const sockaddr*>(&address), sizeof address, 8899)) << text;
    EXPECT_FALSE(DirectTCP::isThisMachineAtPort(reinterpret_cast<const sockaddr*>(&address), sizeof address, 8898)) << text;
  }
  for (const char* text : {"::1", "::", "::ffff:127.0.0.1", "::ffff:0.0.0.0"}) {
    const auto address = v6(text, 8899);
    EXPECT_TRUE(DirectTCP::isThisMachineAtPort(reinterpret_cast<const sockaddr*>(&address), sizeof address, 8899)) << text;
  }
  const auto remote4 = v4("10.0.0.1", 8899);
  EXPECT_FALSE(DirectTCP::isThisMachineAtPort(reinterpret_cast<const sockaddr*>(&remote4), sizeof remote4, 8899));
  const auto remote6 = v6("2001:db8::1", 8899);
  EXPECT_FALSE(DirectTCP::isThisMachineAtPort(reinterpret_cast<const sockaddr*>(&remote6), sizeof remote6, 8899));
}

TEST(DirectTCP, ConnectOutcomes) {
  // A listener that is closed again leaves a port nobody listens on.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = v4("127.0.0.1", 0);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(probe, 1), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);

  auto connected = DirectTCP::connect("127.0.0.1", port, std::chrono::seconds(2));
  EXPECT_FALSE(connected.error);
  EXPECT_TRUE(connected.socket);
  EXPECT_TRUE(DirectTCP::sendAll(connected.socket.get(), "hello"));

  auto loop = DirectTCP::connect("127.1", port, std::chrono::seconds(2), port);
  ASSERT_TRUE(loop.error);
  EXPECT_EQ(loop.error->kind, DirectTCP::ConnectError::Kind::proxyLoop);
  EXPECT_FALSE(loop.socket);

  ::close(probe);
  auto refused = DirectTCP::connect("127.0.0.1", port, std::chrono::seconds(2));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind, DirectTCP::ConnectError::Kind::connectFailed);
  EXPECT_EQ(refused.error->systemError, ECONNREFUSED);

  // An empty name fails inside the resolver, without asking any name server.
  auto unresolvable = DirectTCP::connect("", 80, std::chrono::seconds(2));
  ASSERT_TRUE(unresolvable.error);
  EXPECT_EQ(unresolvable.error->kind, DirectTCP::ConnectError::Kind::resolveFailed);
}

// A connect started without blocking is judged by the socket's own state, never by a wake-up
// alone: under way while its first packet goes unanswered (a listener whose queue is full), then
// connected, or failed once refused.
TEST(DirectTCP, ConnectProgressIsTheSocketsOwnState) {
  const auto listenerAt = [](int backlog, std::uint16_t& port) {
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = v4("127.0.0.1", 0);
    ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener.get(), backlog);
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
  };
  const auto startConnect = [](std::uint16_t port) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto address = v4("127.0.0.1", port);
    ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return socket;
  };
  const auto settled = [](int fd) {
    pollfd ready{fd, POLLOUT, 0};
    return ::poll(&ready, 1, 10000) == 1;
  };

  std::uint16_t fullPort = 0;
  const FileDescriptor full = listenerAt(0, fullPort);
  const FileDescriptor filler = startConnect(fullPort);  // takes the queue's one place
  ASSERT_TRUE(settled(filler.get()));
  const FileDescriptor unanswered = startConnect(fullPort);
  EXPECT_EQ(DirectTCP::connectProgress(unanswered.get()), DirectTCP::ConnectProgress::underWay);

  std::uint16_t openPort = 0;
  const FileDescriptor open = listenerAt(8, openPort);
  const FileDescriptor connected = startConnect(openPort);
  ASSERT_TRUE(settled(connected.get()));
  EXPECT_EQ(DirectTCP::connectProgress(connected.get()), DirectTCP::ConnectProgress::connected);

  std::uint16_t closedPort = 0;
  { const FileDescriptor closed = listenerAt(1, closedPort); }
  const FileDescriptor refused = startConnect(closedPort);
  ASSERT_TRUE(settled(refused.get()));
  EXPECT_EQ(DirectTCP::connectProgress(refused.get()), DirectTCP::ConnectProgress::failed);
}

}  // namespace
}  // namespace nimbra
