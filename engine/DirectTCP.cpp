#include "engine/DirectTCP.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace nimbra::DirectTCP {
namespace {

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

bool isThisMachineIPv4(std::uint32_t hostOrderAddress) {
  return (hostOrderAddress >> 24) == 127 || hostOrderAddress == 0;
}

}  // namespace

std::string_view to_string(ConnectError::Kind kind) {
  switch (kind) {
    case ConnectError::Kind::connectFailed: return "connectFailed";
    case ConnectError::Kind::resolveFailed: return "resolveFailed";
    case ConnectError::Kind::timeout: return "timeout";
    case ConnectError::Kind::proxyLoop: return "proxyLoop";
  }
  return "connectFailed";
}

bool isThisMachineAtPort(const sockaddr* address, socklen_t length, std::uint16_t port) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return ntohs(v4.sin_port) == port && isThisMachineIPv4(ntohl(v4.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    if (ntohs(v6.sin6_port) != port) return false;
    const in6_addr& a = v6.sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      std::uint32_t mapped;
      std::memcpy(&mapped, &a.s6_addr[12], sizeof mapped);
      return isThisMachineIPv4(ntohl(mapped));
    }
  }
  return false;
}

std::vector<sockaddr_storage> resolveHost(const std::string& host) {
  std::vector<sockaddr_storage> result;
  if (host.find('\0') != std::string::npos) return result;
  addrinfo hints{};
  hints.ai_flags = AI_ADDRCONFIG;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* raw = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0) {
    if (raw != nullptr) freeaddrinfo(raw);
    return result;
  }
  const AddressList addresses(raw);
  for (const addrinfo* entry = addresses.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    if (addressLength(address) != 0) result.push_back(address);
  }
  return result;
}

socklen_t addressLength(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return sizeof(sockaddr_in);
  if (address.ss_family == AF_INET6) return sizeof(sockaddr_in6);
  return 0;
}

sockaddr_storage withPort(sockaddr_storage address, std::uint16_t port) {
  if (address.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
  if (address.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
  return address;
}

ConnectProgress connectProgress(int fd) {
  // One call: a failed attempt leaves the socket closed, whatever its pending error says.
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return ConnectProgress::failed;
  switch (info.tcpi_state) {
    case TCP_SYN_SENT: return ConnectProgress::underWay;
    case TCP_CLOSE: return ConnectProgress::failed;
    default: return ConnectProgress::connected;
  }
}

ConnectResult connect(const std::string& host, std::uint16_t port, std::chrono::seconds timeout,
                      std::optional<std::uint16_t> proxyPort) {
  ConnectResult result;
  std::vector<sockaddr_storage> addresses = resolveHost(host);
  if (addresses.empty()) {
    result.error = ConnectError{ConnectError::Kind::resolveFailed, 0};
    return result;
  }
  for (auto& address : addresses) address = withPort(address, port);

  if (proxyPort) {
    for (const auto& address : addresses) {
      if (isThisMachineAtPort(reinterpret_cast<const sockaddr*>(&address), addressLength(address), *proxyPort)) {
        result.error = ConnectError{ConnectError::Kind::proxyLoop, 0};
        return result;
      }
    }
  }

  int lastError = 0;
  for (const auto& address : addresses) {
    FileDescriptor socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket) {
      lastError = errno;
      continue;
    }
    // On Linux the send time-out also bounds a blocking connect.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count());
    setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int connected;
    do {
      connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), addressLength(address));
    } while (connected != 0 && errno == EINTR);
    if (connected == 0) {
      const int one = 1;
      setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      result.socket = std::move(socket);
      return result;
    }
    lastError = errno;
  }
  // A blocking connect that ran out of its send time-out reports EINPROGRESS on Linux.
  if (lastError == ETIMEDOUT || lastError == EAGAIN || lastError == EINPROGRESS) {
    result.error = ConnectError{ConnectError::Kind::timeout, lastError};
  } else {
    result.error = ConnectError{ConnectError::Kind::connectFailed, lastError};
  }
  return result;
}

bool sendAll(int fd, std::string_view data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t sent = ::send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL);
    if (sent > 0) {
      written += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace nimbra::DirectTCP
