// The decrypting path of a CONNECT, as far as it needs more than the sockets: making the
// interception bridge and issuing certificates. ProxyConnectionMachine feeds the bridge and
// decides what its output does; the bridge's plaintext of both directions is recorded here, as
// "https-plaintext", from inside each feed.
//
// Everything runs on the connection's serving thread: the sockets and the bridge's feeds
// (handshakes, certificate checks, record encryption), which are short CPU work; handing each
// feed to another thread and back cost more, in wake-ups and context switches, than the feed
// itself. The one slow step, issuing a certificate for a host not seen before (it may have to
// make an RSA key), runs on the pool: before the bridge exists for the CONNECT host, and in the
// middle of the client's handshake for a different server name, which then waits for it.

#include <asio/post.hpp>

#include "engine/private/LocalProxyConnection.h"
#include "engine/tls/NBLocalMITMBridge.h"

namespace nimbra {
namespace {

// The bridge for `host`, or none when it cannot decrypt (no root CA prepared, no certificate).
std::shared_ptr<InterceptionBridge> operational(std::shared_ptr<NBLocalMITMBridge> bridge) {
  if (!bridge->isOperational()) return nullptr;
  return bridge;
}

}  // namespace

std::optional<ProxyConnectionEvent> LocalProxyConnection::startInterception(std::string_view host, std::uint16_t port) {
  auto makeBridge = [weak = weak_from_this(), host = std::string(host), port] {
    auto bridge = std::make_shared<NBLocalMITMBridge>(host, port, [weak](int direction, std::span<const std::uint8_t> data) {
      // Runs inside a feed, on the connection's thread: only hands the chunk to the capture side.
      const auto self = weak.lock();
      if (!self || data.empty() || !self->capture_) return;
      self->capture_->recordCaptureEvent(direction == 0 ? CaptureDirection::outbound : CaptureDirection::inbound, data,
                                         CaptureType::httpsPlaintext, /*decrypted=*/true);
    });
    bridge->deferCertificateIssue();
    return bridge;
  };
  if (NBLocalMITMBridge::hasCachedCertificate(host)) return ProxyEvent::InterceptionReady{operational(makeBridge())};
  asio::post(environment_.blockingPool, [weak = weak_from_this(), &io = environment_.io, makeBridge = std::move(makeBridge)] {
    auto bridge = operational(makeBridge());
    asio::post(io, [weak, bridge = std::move(bridge)]() mutable {
      const auto self = weak.lock();
      if (self && !self->machine_.isClosed()) self->deliver(ProxyEvent::InterceptionReady{std::move(bridge)});
    });
  });
  return std::nullopt;
}

void LocalProxyConnection::issueCertificate(std::string serverName) {
  asio::post(environment_.blockingPool, [weak = weak_from_this(), &io = environment_.io, serverName = std::move(serverName)] {
    NBLocalMITMBridge::issueCertificate(serverName);
    asio::post(io, [weak] {
      const auto self = weak.lock();
      if (self && !self->machine_.isClosed()) self->deliver(ProxyEvent::CertificateIssued{});
    });
  });
}

}  // namespace nimbra
