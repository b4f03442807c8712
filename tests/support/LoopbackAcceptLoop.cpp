#include "tests/support/LoopbackAcceptLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <stdexcept>

namespace nimbra::testing {
namespace {

constexpr int kPollMilliseconds = 50;
constexpr int kIoTimeoutSeconds = 10;

}  // namespace

LoopbackAcceptLoop::LoopbackAcceptLoop(const std::string& name, std::function<void(int fd)> handle)
    : handle_(std::move(handle)) {
  // OpenSSL writes to the socket with write(2): a peer that already left must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 64) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(name + ": cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackAcceptLoop::~LoopbackAcceptLoop() {
  stopping_ = true;
  thread_.join();
}

void LoopbackAcceptLoop::run() {
  while (!stopping_) {
    pollfd waiting{listener_.get(), POLLIN, 0};
    if (::poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
    FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    timeval timeout{kIoTimeoutSeconds, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    handle_(connection.get());
  }
}

}  // namespace nimbra::testing
