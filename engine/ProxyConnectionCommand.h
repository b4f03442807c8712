#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "capture_format/CaptureFileFormat.h"
#include "engine/ProxyConnectionEvent.h"

namespace nimbra {

// The time limits a proxy connection keeps, one at a time.
enum class ProxyDeadline : std::uint8_t {
  lookup,          // the name lookup of the upstream host
  connectAttempt,  // one connect attempt to one address
  quiet,           // a half-open connection without traffic
  linger,          // reading a client's last bytes after its last answer
  closingWrites,   // the last writes of a decrypted connection that is ending
};

std::string_view to_string(ProxyDeadline deadline);

// What ProxyConnectionMachine asks its Asio side to do, in order. Views point into the machine or
// into the bytes of the event being handled; a `Write`'s bytes stay valid until its `Written`.
namespace ProxyCommand {

// One read of at most `maxBytes` from that side; it reports `BytesRead` or `ReadEnded`.
struct Read {
  ProxySide side;
  std::size_t maxBytes = 0;
};
// Writes all of `bytes` to that side; it reports `Written`.
struct Write {
  ProxySide side;
  std::string_view bytes;
};
// Ends the proxy's sending toward that side (its reading goes on).
struct Shutdown {
  ProxySide side;
};
// Drops the upstream socket, or the attempt under way, at once.
struct CloseUpstream {};
// Looks up the host's addresses; reports `LookedUp`.
struct LookUp {
  std::string_view host;
};
// The lookup under way is no longer waited for.
struct CancelLookup {};
// One connect attempt to one address (its port set), after dropping any earlier attempt;
// reports `ConnectFinished`.
struct Connect {
  const sockaddr_storage* address = nullptr;
};
// Runs `deadline` out after `after` (replacing the one armed before); reports `TimedOut`.
struct ArmTimer {
  ProxyDeadline deadline;
  std::chrono::milliseconds after;
};
struct CancelTimer {};
// From now on chunks are recorded for this target under this capture action.
struct BeginCapture {
  std::string_view host;
  std::uint16_t port = 0;
  std::string_view action;
};
// The request-head record of a CONNECT.
struct RecordHead {
  std::string_view head;
};
// One capture event of relayed bytes (at most one record's payload limit).
struct Record {
  CaptureDirection direction;
  std::string_view bytes;
  CaptureType captureType;
};
// Makes the interception bridge for the target (off the connection's thread when its certificate
// has to be issued first); reports `InterceptionReady`.
struct StartInterception {
  std::string_view host;
  std::uint16_t port = 0;
};
// Issues the certificate a client's handshake asked for, off the connection's thread; reports
// `CertificateIssued`.
struct IssueCertificate {
  std::string serverName;
};
// Ends both sides and everything under way; nothing is reported any more.
struct Close {};

}  // namespace ProxyCommand

using ProxyConnectionCommand =
    std::variant<ProxyCommand::Read, ProxyCommand::Write, ProxyCommand::Shutdown, ProxyCommand::CloseUpstream,
                 ProxyCommand::LookUp, ProxyCommand::CancelLookup, ProxyCommand::Connect, ProxyCommand::ArmTimer,
                 ProxyCommand::CancelTimer, ProxyCommand::BeginCapture, ProxyCommand::RecordHead, ProxyCommand::Record,
                 ProxyCommand::StartInterception, ProxyCommand::IssueCertificate, ProxyCommand::Close>;

// One line for a command ("write upstream 18 bytes", "arm lookup 10000ms"), for tests and logs.
std::string describe(const ProxyConnectionCommand& command);

}  // namespace nimbra
