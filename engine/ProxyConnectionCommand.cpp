#include "engine/ProxyConnectionCommand.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <type_traits>

namespace nimbra {
namespace {

std::string_view nameOf(ProxySide side) { return side == ProxySide::client ? "client" : "upstream"; }

std::string addressText(const sockaddr_storage* address) {
  if (address == nullptr) return "nowhere";
  char text[INET6_ADDRSTRLEN] = {};
  if (address->ss_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  if (address->ss_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    std::string described = "[";
    described.append(text).append("]:").append(std::to_string(ntohs(v6.sin6_port)));
    return described;
  }
  return "another family";
}

std::string byteCount(std::size_t count) { return std::to_string(count) + " bytes"; }

}  // namespace

std::string_view to_string(ProxyDeadline deadline) {
  switch (deadline) {
    case ProxyDeadline::lookup: return "lookup";
    case ProxyDeadline::connectAttempt: return "connect attempt";
    case ProxyDeadline::quiet: return "quiet";
    case ProxyDeadline::linger: return "linger";
    case ProxyDeadline::closingWrites: return "closing writes";
  }
  return "lookup";
}

std::string describe(const ProxyConnectionCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using Command = std::decay_t<decltype(c)>;
        using namespace ProxyCommand;
        if constexpr (std::is_same_v<Command, Read>) {
          return "read " + std::string(nameOf(c.side)) + " up to " + byteCount(c.maxBytes);
        } else if constexpr (std::is_same_v<Command, Write>) {
          return "write " + std::string(nameOf(c.side)) + " " + byteCount(c.bytes.size());
        } else if constexpr (std::is_same_v<Command, Shutdown>) {
          return "shut " + std::string(nameOf(c.side));
        } else if constexpr (std::is_same_v<Command, CloseUpstream>) {
          return "close upstream";
        } else if constexpr (std::is_same_v<Command, LookUp>) {
          return "look up " + std::string(c.host);
        } else if constexpr (std::is_same_v<Command, CancelLookup>) {
          return "cancel lookup";
        } else if constexpr (std::is_same_v<Command, Connect>) {
          return "connect " + addressText(c.address);
        } else if constexpr (std::is_same_v<Command, ArmTimer>) {
          return "arm " + std::string(to_string(c.deadline)) + " " + std::to_string(c.after.count()) + "ms";
        } else if constexpr (std::is_same_v<Command, CancelTimer>) {
          return "cancel timer";
        } else if constexpr (std::is_same_v<Command, BeginCapture>) {
          return "capture " + std::string(c.host) + ":" + std::to_string(c.port) + " " + std::string(c.action);
        } else if constexpr (std::is_same_v<Command, RecordHead>) {
          return "record head " + byteCount(c.head.size());
        } else if constexpr (std::is_same_v<Command, Record>) {
          return "record " + std::string(to_string(c.direction)) + " " + std::string(to_string(c.captureType)) + " " +
                 byteCount(c.bytes.size());
        } else if constexpr (std::is_same_v<Command, StartInterception>) {
          return "intercept " + std::string(c.host) + ":" + std::to_string(c.port);
        } else if constexpr (std::is_same_v<Command, IssueCertificate>) {
          return "issue certificate " + c.serverName;
        } else {
          static_assert(std::is_same_v<Command, Close>);
          return "close";
        }
      },
      command);
}

}  // namespace nimbra
