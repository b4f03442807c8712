// The decrypting path of a CONNECT: the client's TLS goes into an interception bridge, the
// bridge's output goes to the upstream socket and back to the client, and the plaintext of both
// directions is recorded as "https-plaintext".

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
  // Issuing a certificate for a new host means making an RSA key: tens of milliseconds that the
  // engine thread, shared by every connection, should not spend. The bridge is made on the pool
  // and used only on the engine thread from then on.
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
  interceptedClientBuffer_.resize(kReceiveSizeBytes);
  interceptedUpstreamBuffer_.resize(kReceiveSizeBytes);
  // Bytes the client sent right behind its CONNECT head are the start of its TLS.
  if (const std::string early = std::move(target_->bytesAfterHead); !early.empty()) {
    bridge->receiveClientData(bytesOf(early));
    flushBridgeOutput(*bridge);
    if (isClosed_ || closingAfterWrites_) return;
  }
  pumpInterceptedUpstream(bridge);
  pumpInterceptedClient(bridge);
}

void LocalProxyConnection::handleDecryptedPlaintext(int direction, std::span<const std::uint8_t> data) {
  if (isClosed_ || data.empty() || !capture_) return;
  capture_->recordCaptureEvent(direction == 0 ? CaptureDirection::outbound : CaptureDirection::inbound, data,
                               CaptureType::httpsPlaintext, /*decrypted=*/true);
}

void LocalProxyConnection::pumpInterceptedClient(std::shared_ptr<NBLocalMITMBridge> bridge) {
  client_.async_read_some(asio::buffer(interceptedClientBuffer_),
                          [self = shared_from_this(), bridge](std::error_code error, std::size_t received) {
                            if (self->isClosed_ || self->closingAfterWrites_) return;
                            if (received > 0) {
                              bridge->receiveClientData(
                                  bytesOf(self->interceptedClientBuffer_).first(received));
                              self->flushBridgeOutput(*bridge);
                              if (self->isClosed_ || self->closingAfterWrites_) return;
                            }
                            // The client ending its side ends the connection: what it still had
                            // to say has been passed on above.
                            if (error) return self->closeAfterInterceptedWrites();
                            if (self->interceptedBacklogBytes() > kInterceptedBacklogLimitBytes) {
                              self->clientReadPaused_ = true;
                              return;
                            }
                            self->pumpInterceptedClient(bridge);
                          });
}

void LocalProxyConnection::pumpInterceptedUpstream(std::shared_ptr<NBLocalMITMBridge> bridge) {
  upstream_.async_read_some(asio::buffer(interceptedUpstreamBuffer_),
                            [self = shared_from_this(), bridge](std::error_code error, std::size_t received) {
                              if (self->isClosed_ || self->closingAfterWrites_) return;
                              if (received > 0) {
                                bridge->receiveServerData(
                                    bytesOf(self->interceptedUpstreamBuffer_).first(received));
                                self->flushBridgeOutput(*bridge);
                                if (self->isClosed_ || self->closingAfterWrites_) return;
                              }
                              // End of stream or an error upstream: the client still gets what
                              // was already decrypted for it, then both sides close.
                              if (error) return self->closeAfterInterceptedWrites();
                              if (self->interceptedBacklogBytes() > kInterceptedBacklogLimitBytes) {
                                self->upstreamReadPaused_ = true;
                                return;
                              }
                              self->pumpInterceptedUpstream(bridge);
                            });
}

void LocalProxyConnection::flushBridgeOutput(NBLocalMITMBridge& bridge) {
  if (auto toClient = bridge.drainClientOutput(); !toClient.empty()) {
    clientWrites_.pendingBytes += toClient.size();
    clientWrites_.chunks.push_back(std::move(toClient));
    writeIntercepted(true);
  }
  if (auto toServer = bridge.drainServerOutput(); !toServer.empty()) {
    upstreamWrites_.pendingBytes += toServer.size();
    upstreamWrites_.chunks.push_back(std::move(toServer));
    writeIntercepted(false);
  }
  // A failed session never produces output again (an untrusted upstream, a TLS error): close
  // once its last words (an alert) are out, rather than leave both peers waiting.
  if (bridge.hasFailed()) closeAfterInterceptedWrites();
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
  if (!mitmBridge_ || closingAfterWrites_ || interceptedBacklogBytes() > kInterceptedBacklogLimitBytes) return;
  if (clientReadPaused_) {
    clientReadPaused_ = false;
    pumpInterceptedClient(mitmBridge_);
  }
  if (upstreamReadPaused_) {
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
