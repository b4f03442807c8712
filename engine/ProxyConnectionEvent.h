#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/InterceptionBridge.h"

namespace nimbra {

// The two peers of a proxy connection.
enum class ProxySide : std::uint8_t { client, upstream };

constexpr ProxySide otherSide(ProxySide side) { return side == ProxySide::client ? ProxySide::upstream : ProxySide::client; }
constexpr std::size_t indexOf(ProxySide side) { return static_cast<std::size_t>(side); }

// What happens to a proxy connection, as its Asio side reports it to ProxyConnectionMachine. Each
// report answers a command of the machine (a read, a write, a connect, a timer…), except `Started`
// and `Stopped`.
namespace ProxyEvent {

// The connection was accepted.
struct Started {};
// The proxy stops: the connection ends at once.
struct Stopped {};
// A read asked for brought these bytes (at least one; they stay valid until that side is read again).
struct BytesRead {
  ProxySide side;
  std::string_view bytes;
};
// A read asked for found the end of that side's stream, or an error.
struct ReadEnded {
  ProxySide side;
  bool failed = false;
};
struct Written {
  ProxySide side;
  bool failed = false;
};
// Part of the write under way to that side has gone out; its `Written` is still to come.
struct WriteProgressed {
  ProxySide side;
};
// While its upstream is looked up or connected, the client ended its stream (nothing more is
// waiting to be read from it) or its connection failed.
struct ClientEndedEarly {
  bool failed = false;
};
// The time limit last armed has run out.
struct TimedOut {};
// The addresses of the host looked up, in the order to try them; none when it has none.
struct LookedUp {
  std::vector<sockaddr_storage> addresses;
};
// The connect attempt under way connected, or failed.
struct ConnectFinished {
  bool connected = false;
};
// The bridge for a decrypted connection, or none when it cannot decrypt (no root CA, no
// certificate for the host).
struct InterceptionReady {
  std::shared_ptr<InterceptionBridge> bridge;
};
// The certificate the client's handshake waits for has been issued (or found impossible).
struct CertificateIssued {};

}  // namespace ProxyEvent

using ProxyConnectionEvent =
    std::variant<ProxyEvent::Started, ProxyEvent::Stopped, ProxyEvent::BytesRead, ProxyEvent::ReadEnded,
                 ProxyEvent::Written, ProxyEvent::WriteProgressed, ProxyEvent::TimedOut, ProxyEvent::LookedUp,
                 ProxyEvent::ConnectFinished, ProxyEvent::InterceptionReady, ProxyEvent::CertificateIssued,
                 ProxyEvent::ClientEndedEarly>;

}  // namespace nimbra
