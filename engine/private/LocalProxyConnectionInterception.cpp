// The decrypting path of a CONNECT: the client's TLS goes into an interception bridge, the
// bridge's output goes to the upstream socket and back to the client, and the plaintext of both
// directions is recorded as "https-plaintext".
//
// Everything runs on the connection's serving thread: the sockets and the bridge's feeds
// (handshakes, certificate checks, record encryption), which are short CPU work; handing each
// feed to another thread and back cost more, in wake-ups and context switches, than the feed
// itself. The one slow step, issuing a certificate for a host not seen before (it may have to
// make an RSA key), runs on the pool: before the bridge exists for the CONNECT host, and in the
// middle of the client's handshake for a different server name, which then waits for it.
// A side is not read again until its last feed is done, so its read buffer is never overwritten
// while the bridge still needs it.

#include <asio/post.hpp>
#include <asio/write.hpp>

#include "engine/private/LocalProxyConnection.h"
#include "engine/tls/InterceptionScope.h"
#include "engine/tls/NBLocalMITMBridge.h"

namespace nimbra {
namespace {

// Reads stop while this much bridge output still waits for a slow peer; memory per connection
// stays bounded without stalling the other direction's handshake bytes.
constexpr std::size_t kInterceptedBacklogLimitBytes = 1024 * 1024;
// A peer that stops reading cannot hold a closing connection open for longer than this.
constexpr std::chrono::seconds kClosingWriteGrace{5};

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

asio::mutable_buffer LocalProxyConnection::InterceptedReadBuffer::prepare() {
  if (!bytes || (lastReadFilledIt && capacity < kReceiveSizeBytes)) {
    capacity = bytes ? std::min(capacity * 2, kReceiveSizeBytes) : kRelayFirstBufferBytes;
    bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  }
  return asio::buffer(bytes.get(), capacity);
}

std::span<const std::uint8_t> LocalProxyConnection::InterceptedReadBuffer::filled(std::size_t received) {
  lastReadFilledIt = received == capacity;
  return {bytes.get(), received};
}

bool LocalProxyConnection::shouldInterceptHost(std::string_view host) const {
  return nimbra::shouldInterceptHost(*configuration_, host);
}

void LocalProxyConnection::startInterception() {
  std::weak_ptr<LocalProxyConnection> weak = weak_from_this();
  auto makeBridge = [weak, host = target_->host, port = target_->port] {
    auto bridge = std::make_shared<NBLocalMITMBridge>(host, port, [weak](int direction, std::span<const std::uint8_t> data) {
      if (auto self = weak.lock()) self->handleDecryptedPlaintext(direction, data);
    });
    bridge->deferCertificateIssue();
    return bridge;
  };
  if (NBLocalMITMBridge::hasCachedCertificate(target_->host)) return continueInterception(makeBridge());
  asio::post(environment_.blockingPool, [weak, &io = environment_.io, makeBridge = std::move(makeBridge)] {
    auto bridge = makeBridge();
    asio::post(io, [weak, bridge = std::move(bridge)]() mutable {
      if (auto self = weak.lock()) self->continueInterception(std::move(bridge));
    });
  });
}

void LocalProxyConnection::continueInterception(std::shared_ptr<NBLocalMITMBridge> bridge) {
  if (isClosed_) return;
  // Without a prepared root CA, or for a host that cannot get a certificate, the connection goes
  // on undecrypted and is recorded as transport bytes.
  if (!bridge->isOperational()) return startTunnel(tunnelCaptureType_, std::move(target_->bytesAfterHead));
  mitmBridge_ = bridge;
  pumpInterceptedUpstream(bridge);
  // Bytes the client sent right behind its CONNECT head are the start of its TLS.
  earlyClientBytes_ = std::move(target_->bytesAfterHead);
  if (!earlyClientBytes_.empty()) return feedBridge(bridge, true, bytesOf(earlyClientBytes_), false);
  pumpInterceptedClient(bridge);
}

// Runs inside a feed: only hands the chunk to the capture side.
void LocalProxyConnection::handleDecryptedPlaintext(int direction, std::span<const std::uint8_t> data) {
  if (data.empty() || !capture_) return;
  capture_->recordCaptureEvent(direction == 0 ? CaptureDirection::outbound : CaptureDirection::inbound, data,
                               CaptureType::httpsPlaintext, /*decrypted=*/true);
}

void LocalProxyConnection::pumpInterceptedClient(std::shared_ptr<NBLocalMITMBridge> bridge) {
  client_.async_read_some(interceptedClientBuffer_.prepare(),
                          [self = shared_from_this(), bridge](std::error_code error, std::size_t received) {
                            if (self->isClosed_ || self->closingAfterWrites_) return;
                            // The client ending its side ends the connection, once what it still
                            // sent has been passed on.
                            if (received > 0) {
                              return self->feedBridge(bridge, true, self->interceptedClientBuffer_.filled(received),
                                                      static_cast<bool>(error));
                            }
                            if (error) return self->closeAfterInterceptedWrites();
                            self->pumpInterceptedClient(bridge);
                          });
}

void LocalProxyConnection::pumpInterceptedUpstream(std::shared_ptr<NBLocalMITMBridge> bridge) {
  upstream_.async_read_some(interceptedUpstreamBuffer_.prepare(),
                            [self = shared_from_this(), bridge](std::error_code error, std::size_t received) {
                              if (self->isClosed_ || self->closingAfterWrites_) return;
                              // End of stream or an error upstream: the client still gets what was
                              // decrypted for it, then both sides close.
                              if (received > 0) {
                                return self->feedBridge(bridge, false, self->interceptedUpstreamBuffer_.filled(received),
                                                        static_cast<bool>(error));
                              }
                              if (error) return self->closeAfterInterceptedWrites();
                              self->pumpInterceptedUpstream(bridge);
                            });
}

void LocalProxyConnection::feedBridge(std::shared_ptr<NBLocalMITMBridge> bridge, bool fromClient,
                                      std::span<const std::uint8_t> bytes, bool endsAfter) {
  if (fromClient) {
    bridge->receiveClientData(bytes);
  } else {
    bridge->receiveServerData(bytes);
  }
  if (const auto name = bridge->pendingCertificate()) return issueCertificateThenResume(std::move(bridge), *name, endsAfter);
  afterBridgeFeed(std::move(bridge), fromClient, endsAfter);
}

// The client's handshake waits (its reads too) while the certificate for the server name it
// asked for is issued on the pool.
void LocalProxyConnection::issueCertificateThenResume(std::shared_ptr<NBLocalMITMBridge> bridge, std::string serverName,
                                                      bool endsAfter) {
  asio::post(environment_.blockingPool, [weak = weak_from_this(), &io = environment_.io, bridge = std::move(bridge),
                                         serverName = std::move(serverName), endsAfter]() mutable {
    NBLocalMITMBridge::issueCertificate(serverName);
    asio::post(io, [weak, bridge = std::move(bridge), endsAfter]() mutable {
      auto self = weak.lock();
      if (!self || self->isClosed_) return;
      bridge->resumeClientHandshake();
      self->afterBridgeFeed(std::move(bridge), true, endsAfter);
    });
  });
}

void LocalProxyConnection::afterBridgeFeed(std::shared_ptr<NBLocalMITMBridge> bridge, bool fromClient, bool endsAfter) {
  if (isClosed_) return;
  clientPlaintextPending_ = bridge->pendingPlaintext(true);
  serverPlaintextPending_ = bridge->pendingPlaintext(false);
  flushBridgeOutput(bridge->drainClientOutput(), bridge->drainServerOutput());
  // A failed session never produces output again (an untrusted upstream, a TLS error): close
  // once its last words (an alert) are out, rather than leave both peers waiting.
  if (bridge->hasFailed() || endsAfter) return closeAfterInterceptedWrites();
  if (closingAfterWrites_) return;
  if (interceptedBacklogBytes(fromClient) > kInterceptedBacklogLimitBytes) {
    (fromClient ? clientReadPaused_ : upstreamReadPaused_) = true;
  } else if (fromClient) {
    pumpInterceptedClient(bridge);
  } else {
    pumpInterceptedUpstream(bridge);
  }
  // This feed may have drained what held the other side back (the client's early data once the
  // upstream is trusted).
  resumeInterceptedReads();
}

void LocalProxyConnection::flushBridgeOutput(std::vector<std::uint8_t> toClient, std::vector<std::uint8_t> toServer) {
  if (!toClient.empty()) {
    clientWrites_.pendingBytes += toClient.size();
    clientWrites_.chunks.push_back(std::move(toClient));
    writeIntercepted(true);
  }
  if (!toServer.empty()) {
    upstreamWrites_.pendingBytes += toServer.size();
    upstreamWrites_.chunks.push_back(std::move(toServer));
    writeIntercepted(false);
  }
}

void LocalProxyConnection::writeIntercepted(bool toClient) {
  InterceptedWrites& writes = toClient ? clientWrites_ : upstreamWrites_;
  if (writes.writing || writes.chunks.empty() || isClosed_) return;
  writes.writing = true;
  asio::ip::tcp::socket& socket = toClient ? client_ : upstream_;
  asio::async_write(socket, asio::buffer(writes.chunks.front()),
                    [self = shared_from_this(), toClient](std::error_code error, std::size_t) {
                      if (self->isClosed_) return;
                      InterceptedWrites& done = toClient ? self->clientWrites_ : self->upstreamWrites_;
                      done.writing = false;
                      if (error) return self->close();
                      done.pendingBytes -= done.chunks.front().size();
                      done.chunks.pop_front();
                      if (!done.chunks.empty()) return self->writeIntercepted(toClient);
                      if (self->closingAfterWrites_) return self->closeAfterInterceptedWrites();
                      self->resumeInterceptedReads();
                    });
}

void LocalProxyConnection::resumeInterceptedReads() {
  if (!mitmBridge_ || closingAfterWrites_) return;
  if (clientReadPaused_ && interceptedBacklogBytes(true) <= kInterceptedBacklogLimitBytes) {
    clientReadPaused_ = false;
    pumpInterceptedClient(mitmBridge_);
  }
  if (upstreamReadPaused_ && interceptedBacklogBytes(false) <= kInterceptedBacklogLimitBytes) {
    upstreamReadPaused_ = false;
    pumpInterceptedUpstream(mitmBridge_);
  }
}

void LocalProxyConnection::closeAfterInterceptedWrites() {
  if (isClosed_) return;
  if (clientWrites_.writing || upstreamWrites_.writing) {
    // The last write's completion comes back here.
    if (!closingAfterWrites_) {
      closingAfterWrites_ = true;
      lingerTimer_.expires_after(kClosingWriteGrace);
      lingerTimer_.async_wait([self = shared_from_this()](std::error_code error) {
        if (!error) self->close();
      });
    }
    return;
  }
  closingAfterWrites_ = true;
  close();
}

}  // namespace nimbra
