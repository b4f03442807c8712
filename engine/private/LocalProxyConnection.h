#pragma once

// Private to the proxy server: includes Asio.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/CaptureEventBuilder.h"
#include "engine/CaptureEventRecord.h"
#include "engine/DirectTCP.h"
#include "engine/HostNameLookup.h"
#include "engine/LocalProxyConfiguration.h"
#include "engine/LocalProxyTarget.h"
#include "engine/PlainHTTPExchanges.h"

namespace nimbra {

class LocalCaptureWriter;
class NBLocalMITMBridge;

// One accepted client connection: reads its request head, opens the upstream, then relays bytes
// both ways, handing every chunk to the capture side. Lives on one of the server's serving
// threads (`Environment::io`), where it also connects, without blocking; the only work it sends
// elsewhere is the name lookup (`lookup`'s threads), the issuing of new certificates (on
// `blockingPool`), and the encoding and writing of records (the writer's own thread). Pending
// handlers keep it alive.
class LocalProxyConnection : public std::enable_shared_from_this<LocalProxyConnection> {
 public:
  static constexpr std::size_t kReceiveSizeBytes = 65536;
  // A request head is small: one read of this size nearly always holds all of it.
  static constexpr std::size_t kRequestHeadReceiveBytes = 16384;
  // Each relay direction starts with a small buffer and doubles it whenever a read fills it, so
  // short exchanges stay small and a bulk transfer moves in large chunks with fewer calls. Every
  // recorded chunk, whether its payload or only its length is kept, stays within one record's
  // payload limit; only a connection that records nothing grows to the larger one.
  static constexpr std::size_t kRelayFirstBufferBytes = 16384;
  static constexpr std::size_t kRelayBufferLimitBytes = 262144;
  static constexpr std::size_t kRecordedRelayBufferLimitBytes = LocalProxyConfiguration::kPayloadLimitBytes;
  // After an error answer the client's remaining bytes are read and thrown away for a moment, so
  // closing with unread input does not reset the connection before the client has read the answer.
  static constexpr std::chrono::milliseconds kLingerAfterErrorAnswer{2000};
  static constexpr std::size_t kLingerDiscardLimitBytes = 1024 * 1024;
  // Once one side has ended its stream (or a plain-HTTP client has moved on to another origin),
  // the other direction may stay quiet this long, the upstream's receive time-out, before the
  // connection ends: a client that sent its request and left must not hold its upstream forever.
  static constexpr std::chrono::seconds kHalfOpenIdleLimit = DirectTCP::kConnectTimeout;
  // While an origin that has not ended still owes a plain-HTTP answer, it may stay quiet this
  // long instead, as long as proxies commonly wait for an upstream's answer: a client that ended
  // its side after its request still gets a slow answer. (A client that left looks the same from
  // here, so the wait has an end.)
  static constexpr std::chrono::seconds kOwedAnswerQuietLimit{60};

  struct Environment {
    asio::io_context& io;
    asio::thread_pool& blockingPool;
    HostNameLookup& lookup;
  };

  LocalProxyConnection(Environment environment, std::string id, asio::ip::tcp::socket client,
                       std::shared_ptr<const LocalProxyConfiguration> configuration,
                       std::shared_ptr<LocalCaptureWriter> writer, std::function<void(const std::string&)> onClose);
  LocalProxyConnection(const LocalProxyConnection&) = delete;
  LocalProxyConnection& operator=(const LocalProxyConnection&) = delete;

  const std::string& id() const { return id_; }
  bool isClosed() const { return isClosed_; }

  void start();
  // Ends both sides at once; safe to call any number of times.
  void close();

 private:
  // One direction of the relay. Its socket is not read again until the previous chunk has been
  // written to the other side, so a slow reader holds back only its own writer.
  struct Relay {
    asio::ip::tcp::socket* from = nullptr;
    asio::ip::tcp::socket* to = nullptr;
    CaptureDirection direction = CaptureDirection::outbound;
    std::unique_ptr<char[]> buffer;  // `capacity` bytes, never cleared: only what a read filled is used
    std::size_t capacity = 0;
    bool ended = false;
    bool writing = false;
    bool paused = false;  // the client is not read while its upgrade awaits the origin's answer
  };

  void receiveRequestHead();
  void handleRequestHeadBytes(std::size_t received, std::error_code error);
  void handleRequestTarget();
  void handleLookupResult(const std::vector<sockaddr_storage>& addresses);
  // Connects to the candidates in order, each attempt bounded by the connect time-out; every one
  // was checked against a proxy loop before the first attempt.
  void connectToCandidates(std::vector<asio::ip::tcp::endpoint> candidates);
  void connectToNextCandidate();
  void upstreamConnected();
  void continueAfterConnectEstablished();
  void startPlainHTTPRelay();
  void startTunnel(CaptureType captureType, std::string firstClientBytes);
  void recordInPieces(CaptureDirection direction, std::string_view bytes);

  // Decryption of a CONNECT's TLS (LocalProxyConnectionInterception.cpp).
  struct InterceptedWrites {
    std::deque<std::vector<std::uint8_t>> chunks;
    std::size_t pendingBytes = 0;
    bool writing = false;
  };
  bool shouldInterceptHost(std::string_view host) const;
  void startInterception();
  void continueInterception(std::shared_ptr<NBLocalMITMBridge> bridge);
  void handleDecryptedPlaintext(int direction, std::span<const std::uint8_t> data);
  void pumpInterceptedClient(std::shared_ptr<NBLocalMITMBridge> bridge);
  void pumpInterceptedUpstream(std::shared_ptr<NBLocalMITMBridge> bridge);
  void feedBridge(std::shared_ptr<NBLocalMITMBridge> bridge, bool fromClient, std::span<const std::uint8_t> bytes,
                  bool endsAfter);
  void issueCertificateThenResume(std::shared_ptr<NBLocalMITMBridge> bridge, std::string serverName, bool endsAfter);
  void afterBridgeFeed(std::shared_ptr<NBLocalMITMBridge> bridge, bool fromClient, bool endsAfter);
  void flushBridgeOutput(std::vector<std::uint8_t> toClient, std::vector<std::uint8_t> toServer);
  void writeIntercepted(bool toClient);
  void resumeInterceptedReads();
  void closeAfterInterceptedWrites();
  // What reading one side more would pile up: its bytes still to be written to the other side,
  // and its decrypted bytes still waiting inside the bridge (before the upstream is trusted).
  std::size_t interceptedBacklogBytes(bool clientSide) const {
    return clientSide ? upstreamWrites_.pendingBytes + clientPlaintextPending_
                      : clientWrites_.pendingBytes + serverPlaintextPending_;
  }
  void pump(Relay& relay);
  void relayChunk(Relay& relay, std::string_view chunk, bool filledBuffer);
  void afterRelayWrite(Relay& relay, bool filledBuffer);
  void relayEnded(Relay& relay);
  void resumeClientAfterUpgradeAnswer();
  // A plain-HTTP client that ended or moved on has had every answer it asked for.
  bool exchangesAreOver() const;
  std::chrono::steady_clock::duration halfOpenQuietLimit() const;
  void endAfterAnswers();
  void watchHalfOpen();
  void armHalfOpenTimer(std::chrono::steady_clock::duration wait);

  // Queues one plain-text answer and closes once it has gone out.
  void sendErrorResponse(int code, std::string_view message);
  void lingerThenClose();
  void discardUntilEnd();

  Environment environment_;
  const std::string id_;
  asio::ip::tcp::socket client_;
  asio::ip::tcp::socket upstream_;
  asio::steady_timer lingerTimer_;
  asio::steady_timer connectTimer_;
  asio::steady_timer halfOpenTimer_;
  std::shared_ptr<const LocalProxyConfiguration> configuration_;
  std::shared_ptr<LocalCaptureWriter> writer_;
  std::function<void(const std::string&)> onClose_;

  std::string initialBuffer_;
  std::size_t headScanOffset_ = 0;
  std::string readBuffer_;
  std::size_t discardedBytes_ = 0;
  std::optional<LocalProxyTarget> target_;
  std::optional<CaptureEventBuilder> capture_;
  CaptureType tunnelCaptureType_ = CaptureType::transport;
  std::string clientOutgoing_;
  std::string upstreamOutgoing_;
  bool awaitingLookup_ = false;
  HostNameLookup::Pending pendingLookup_;
  std::vector<asio::ip::tcp::endpoint> candidates_;
  std::size_t nextCandidate_ = 0;
  unsigned connectAttempt_ = 0;  // tells a stale attempt's completions from the current one's
  // Plain HTTP only: the requests and answers passing, and the client's bytes as forwarded.
  std::optional<PlainHTTPExchanges> exchanges_;
  std::string forwardedClientBytes_;
  Relay outbound_;
  Relay inbound_;
  bool relaysStopped_ = false;
  bool watchingHalfOpen_ = false;
  std::chrono::steady_clock::time_point lastRelayActivity_;
  bool isAnswering_ = false;
  bool isClosed_ = false;

  // Held from a successful start of interception until the connection closes.
  std::shared_ptr<NBLocalMITMBridge> mitmBridge_;
  std::string earlyClientBytes_;
  std::size_t clientPlaintextPending_ = 0;
  std::size_t serverPlaintextPending_ = 0;
  InterceptedWrites clientWrites_;
  InterceptedWrites upstreamWrites_;
  // A side's read buffer while decrypting: small enough for a handshake at first, doubled up to
  // one feed's limit while reads fill it; never cleared, only what a read filled is used.
  struct InterceptedReadBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    bool lastReadFilledIt = false;
    asio::mutable_buffer prepare();
    std::span<const std::uint8_t> filled(std::size_t received);
  };
  InterceptedReadBuffer interceptedClientBuffer_;
  InterceptedReadBuffer interceptedUpstreamBuffer_;
  bool clientReadPaused_ = false;
  bool upstreamReadPaused_ = false;
  bool closingAfterWrites_ = false;
};

}  // namespace nimbra
