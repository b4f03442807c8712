// The decrypting path of a CONNECT: the client's TLS goes into an interception bridge, the
// bridge's output goes to the upstream socket and back to the client, and the plaintext of both
// directions is recorded as "https-plaintext".
//
// Sockets stay on the connection's serving thread. The bridge's work (handshakes, certificate
// checks, record encryption) is CPU work, so each feed runs on a strand of this connection over the
// pool and its output comes back to the serving thread; many connections then decrypt on several
// cores at once.
// A side is not read again until its last feed has come back, so one connection has at most one
// feed per direction in flight and its read buffers stay untouched meanwhile.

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

bool LocalProxyConnection::shouldInterceptHost(std::string_view host) const {
  return nimbra::shouldInterceptHost(*configuration_, host);
}

void LocalProxyConnection::startInterception() {
  // Issuing a certificate for a new host may mean making an RSA key; the bridge is made on the
  // pool and used on this connection's strand from then on.
  std::weak_ptr<LocalProxyConnection> weak = weak_from_this();
  asio::post(environment_.blockingPool, [weak, &io = environment_.io, host = target_->host] {
    auto bridge = std::make_shared<NBLocalMITMBridge>(host, [weak](int direction, std::span<const std::uint8_t> data) {
      if (auto self = weak.lock()) self->handleDecryptedPlaintext(direction, data);
    });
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
  tlsStrand_.emplace(asio::make_strand(environment_.blockingPool));
  interceptedClientBuffer_.resize(kReceiveSizeBytes);
  interceptedUpstreamBuffer_.resize(kReceiveSizeBytes);
  pumpInterceptedUpstream(bridge);
  // Bytes the client sent right behind its CONNECT head are the start of its TLS.
  earlyClientBytes_ = std::move(target_->bytesAfterHead);
  if (!earlyClientBytes_.empty()) return feedBridge(bridge, true, bytesOf(earlyClientBytes_), false);
  pumpInterceptedClient(bridge);
}

// Runs on the strand, inside a feed: only hands the chunk to the capture side, which is used by
// nothing else while the connection decrypts.
void LocalProxyConnection::handleDecryptedPlaintext(int direction, std::span<const std::uint8_t> data) {
  if (data.empty() || !capture_) return;
  capture_->recordCaptureEvent(direction == 0 ? CaptureDirection::outbound : CaptureDirection::inbound, data,
                               CaptureType::httpsPlaintext, /*decrypted=*/true);
}

void LocalProxyConnection::pumpInterceptedClient(std::shared_ptr<NBLocalMITMBridge> bridge) {
  client_.async_read_some(asio::buffer(interceptedClientBuffer_),
                          [self = shared_from_this(), bridge](std::error_code error, std::size_t received) {
                            if (self->isClosed_ || self->closingAfterWrites_) return;
                            // The client ending its side ends the connection, once what it still
                            // sent has been passed on.
                            if (received > 0) {
                              return self->feedBridge(bridge, true, bytesOf(self->interceptedClientBuffer_).first(received),
                                                      static_cast<bool>(error));
                            }
                            if (error) return self->closeAfterInterceptedWrites();
                            self->pumpInterceptedClient(bridge);
                          });
}

void LocalProxyConnection::pumpInterceptedUpstream(std::shared_ptr<NBLocalMITMBridge> bridge) {
  upstream_.async_read_some(asio::buffer(interceptedUpstreamBuffer_),
                            [self = shared_from_this(), bridge](std::error_code error, std::size_t received) {
                              if (self->isClosed_ || self->closingAfterWrites_) return;
                              // End of stream or an error upstream: the client still gets what was
                              // decrypted for it, then both sides close.
                              if (received > 0) {
                                return self->feedBridge(bridge, false,
                                                        bytesOf(self->interceptedUpstreamBuffer_).first(received),
                                                        static_cast<bool>(error));
                              }
                              if (error) return self->closeAfterInterceptedWrites();
                              self->pumpInterceptedUpstream(bridge);
                            });
}

void LocalProxyConnection::feedBridge(std::shared_ptr<NBLocalMITMBridge> bridge, bool fromClient,
                                      std::span<const std::uint8_t> bytes, bool endsAfter) {
  asio::post(*tlsStrand_, [self = shared_from_this(), bridge = std::move(bridge), fromClient, bytes, endsAfter]() mutable {
    if (fromClient) {
      bridge->receiveClientData(bytes);
    } else {
      bridge->receiveServerData(bytes);
    }
    BridgeFeedResult result;
    result.toClient = bridge->drainClientOutput();
    result.toServer = bridge->drainServerOutput();
    result.clientPlaintextPending = bridge->pendingPlaintext(true);
    result.serverPlaintextPending = bridge->pendingPlaintext(false);
    result.failed = bridge->hasFailed();
    asio::io_context& io = self->environment_.io;
    asio::post(io, [self = std::move(self), bridge = std::move(bridge), fromClient, result = std::move(result),
                    endsAfter]() mutable {
      self->afterBridgeFeed(std::move(bridge), fromClient, std::move(result), endsAfter);
    });
  });
}

void LocalProxyConnection::afterBridgeFeed(std::shared_ptr<NBLocalMITMBridge> bridge, bool fromClient,
                                           BridgeFeedResult result, bool endsAfter) {
  if (isClosed_) return;
  clientPlaintextPending_ = result.clientPlaintextPending;
  serverPlaintextPending_ = result.serverPlaintextPending;
  flushBridgeOutput(std::move(result.toClient), std::move(result.toServer));
  // A failed session never produces output again (an untrusted upstream, a TLS error): close
  // once its last words (an alert) are out, rather than leave both peers waiting.
  if (result.failed || endsAfter) return closeAfterInterceptedWrites();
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
