#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LocalProxyConfiguration.h"
#include "engine/LocalProxyTarget.h"
#include "engine/PlainHTTPExchanges.h"
#include "engine/ProxyConnectionCommand.h"
#include "engine/ProxyConnectionEvent.h"
#include "engine/ProxyConnectionState.h"
#include "engine/ProxyRequestHead.h"
#include "http_framing/HTTPHeadAssembler.h"

namespace nimbra {

// The life of one proxy connection without its I/O: it is told what happened (bytes from either
// side, an end, a write done, a time-out, a lookup or connect result) and answers with what to do
// (read, forward these bytes, record this chunk, answer with an error, connect to this address,
// arm a timer, shut a side, close). No socket, no clock, no thread: LocalProxyConnection carries
// the commands out with Asio and reports back, and tests drive it with scripted events.
//
// The connection reads the client's request head, refuses what it must (400, 403 "Proxy loop
// detected", 502), looks up and connects the upstream, decides the capture action, and then
// relays: a CONNECT as a byte tunnel or through the interception bridge, a plain-HTTP request with
// the exchanges that follow it on the same connection (PlainHTTPExchanges). Each direction is read
// again only once its last chunk has been written to the other side, so a slow peer holds back
// only its own traffic. Its state is one value (ProxyConnectionState), changed here alone.
class ProxyConnectionMachine {
 public:
  using Commands = std::vector<ProxyConnectionCommand>;

  // Read sizes. A request head is small: one read of this size nearly always holds all of it.
  static constexpr std::size_t kRequestHeadReadBytes = 16384;
  // Each relayed direction starts with small reads and doubles them whenever a read fills them, so
  // short exchanges stay small and a bulk transfer moves in large chunks with fewer calls. Every
  // recorded chunk, whether its payload or only its length is kept, stays within one record's
  // payload limit; only a connection that records nothing reads more at once.
  static constexpr std::size_t kRelayFirstReadBytes = 16384;
  static constexpr std::size_t kRecordedRelayReadLimitBytes = LocalProxyConfiguration::kPayloadLimitBytes;
  static constexpr std::size_t kUnrecordedRelayReadLimitBytes = 262144;
  // One feed of the interception bridge at most.
  static constexpr std::size_t kInterceptedReadLimitBytes = 65536;
  static constexpr std::size_t kDiscardReadBytes = 65536;

  // Time limits. The name servers may take this long for the upstream host's addresses, as long as
  // the system resolver's own attempts commonly last.
  static constexpr std::chrono::seconds kLookupTimeLimit{10};
  // Each address may take this long to accept the connection before the next one is tried.
  static constexpr std::chrono::seconds kConnectAttemptTimeLimit{10};
  // Once one side has ended its stream (or a plain-HTTP client has moved on to another origin),
  // the other direction may stay quiet this long before the connection ends: a client that sent
  // its request and left must not hold its upstream forever.
  static constexpr std::chrono::seconds kHalfOpenQuietLimit{10};
  // While an origin that has not ended still owes a plain-HTTP answer, it may stay quiet this long
  // instead, as long as proxies commonly wait for an upstream's answer: a client that ended its
  // side after its request still gets a slow answer. (A client that left looks the same from
  // here, so the wait has an end.)
  static constexpr std::chrono::seconds kOwedAnswerQuietLimit{60};
  // After its last answer (the proxy's own error answer, or the last one an origin owed) the
  // client's remaining bytes are read and dropped for a moment, so that closing with unread input
  // does not reset the connection before the client has read the answer.
  static constexpr std::chrono::seconds kLingerAfterLastAnswer{2};
  static constexpr std::size_t kLingerDiscardLimitBytes = 1024 * 1024;
  // Once one side of a decrypted connection has ended, what still waits for the other is written
  // for as long as that peer keeps taking it; one that takes nothing for as long as a half-open
  // connection may stay quiet is cut off. (The configuration's `stalledPeerLimit`, by default.)
  static constexpr std::chrono::seconds kClosingWriteGrace = kHalfOpenQuietLimit;
  // A decrypted side is not read while this much of its traffic still waits for the other peer
  // (or inside the bridge): memory stays bounded without stalling the other direction.
  static constexpr std::size_t kInterceptedBacklogLimitBytes = 1024 * 1024;

  explicit ProxyConnectionMachine(std::shared_ptr<const LocalProxyConfiguration> configuration);
  ProxyConnectionMachine(const ProxyConnectionMachine&) = delete;
  ProxyConnectionMachine& operator=(const ProxyConnectionMachine&) = delete;

  // What to do about `event`, in order; valid until the next call.
  const Commands& handle(const ProxyConnectionEvent& event);

  ProxyConnectionState state() const { return state_; }
  bool isClosed() const { return state_ == ProxyConnectionState::closed; }
  // The target named by the first request head, once it is complete.
  const std::optional<LocalProxyTarget>& target() const { return target_; }

 private:
  // What the machine knows of one side's traffic.
  struct Side {
    std::size_t readSize = 0;  // of the next relayed or decrypted read
    bool reading = false;      // a read of this side is under way
    bool writing = false;      // a write to this side is under way
    bool ended = false;        // this side ended its stream
    // Not read again for now: a plain-HTTP client whose upgrade awaits its answer, or a decrypted
    // side whose traffic piles up on the other side.
    bool held = false;
    // Bridge output waiting to be written to this side, front first.
    std::deque<std::vector<std::uint8_t>> queued;
    std::size_t queuedBytes = 0;
  };

  void moveTo(ProxyConnectionState state) { state_ = state; }
  Side& side(ProxySide which) { return sides_[indexOf(which)]; }

  // Events.
  void started();
  void bytesRead(ProxySide from, std::string_view bytes);
  void readEnded(ProxySide from, bool failed);
  void written(ProxySide to, bool failed);
  void writeProgressed(ProxySide to);
  void clientEndedEarly(bool failed);
  void timedOut();
  void lookedUp(const std::vector<sockaddr_storage>& addresses);
  void connectFinished(bool connected);
  void interceptionReady(std::shared_ptr<InterceptionBridge> bridge);
  void certificateIssued();

  // Commands.
  static void growReadsIfFilled(Side& flow, std::size_t received, std::size_t limit);
  void read(ProxySide from, std::size_t maxBytes);
  void write(ProxySide to, std::string_view bytes);
  void armTimer(ProxyDeadline deadline, std::chrono::milliseconds after);
  void cancelTimer();
  void recordInPieces(CaptureDirection direction, std::string_view bytes);

  // Reading the first head, and going on with its target.
  void receiveRequestHead();
  void takeRequestHeadBytes(std::string_view bytes);
  void handleRequestTarget();
  void connectToCandidates(std::vector<sockaddr_storage> candidates);
  void connectToNextCandidate();
  void upstreamConnected();
  void continueAfterConnectEstablished();

  // The byte tunnel and plain-HTTP exchanges.
  void startPlainHTTPRelay();
  void startTunnel(std::string_view firstClientBytes);
  void relayBytes(ProxySide from, std::string_view bytes);
  void relayChunk(ProxySide to, std::string_view chunk);
  void afterRelayWrite(ProxySide to);
  void resumeClientAfterUpgradeAnswer();
  void relayEnded(ProxySide from);
  // A plain-HTTP client that ended or moved on has had every answer it asked for.
  bool exchangesAreOver() const;
  void endAfterAnswers();
  void watchHalfOpen();
  std::chrono::seconds halfOpenQuietLimit() const;

  // Decryption: TLS bytes of either side into the bridge, its output out to either side.
  void feedBridge(ProxySide from, std::string_view bytes);
  void afterBridgeFeed(ProxySide from);
  void flushBridgeOutput(ProxySide to, std::vector<std::uint8_t> bytes);
  void writeQueued(ProxySide to);
  void afterInterceptedWrite(ProxySide to);
  void resumeInterceptedReads();
  // What reading `from` more would pile up: its bytes still to be written to the other side, and
  // its decrypted bytes still waiting inside the bridge (before the upstream is trusted).
  std::size_t interceptedBacklogBytes(ProxySide from) const;
  void closeAfterWrites();
  void watchClosingWrites();

  // Ending.
  void sendErrorResponse(int code);
  void lingerThenClose();
  void close();

  std::shared_ptr<const LocalProxyConfiguration> configuration_;
  ProxyConnectionState state_ = ProxyConnectionState::accepted;
  Commands commands_;

  HTTPHeadAssembler firstHead_{kRequestHeadLimitBytes};
  std::string connectHead_;  // a CONNECT's head, for its record once connected
  std::optional<LocalProxyTarget> target_;
  std::vector<sockaddr_storage> candidates_;
  std::size_t nextCandidate_ = 0;
  std::string action_;
  CaptureType captureType_ = CaptureType::transport;

  std::array<Side, 2> sides_;
  std::optional<ProxyDeadline> deadline_;  // the time limit armed
  // Plain HTTP only: the requests and answers passing, and the client's bytes as forwarded.
  std::optional<PlainHTTPExchanges> exchanges_;
  std::string forwarded_;
  std::shared_ptr<InterceptionBridge> bridge_;  // from a successful start of interception to the close
  std::size_t discardedBytes_ = 0;
};

}  // namespace nimbra
