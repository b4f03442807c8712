#include "engine/ProxyConnectionMachine.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "engine/CaptureDecision.h"
#include "engine/DirectTCP.h"
#include "engine/IPAddressText.h"
#include "engine/tls/InterceptionScope.h"

namespace nimbra {
namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kBadGateway = 502;

// The proxy's own answers, made once for every connection.
std::string_view errorResponse(int code) {
  static const std::string badRequest = makeErrorResponse(kBadRequest, "Bad Request");
  static const std::string proxyLoop = makeErrorResponse(kForbidden, "Proxy loop detected");
  static const std::string badGateway = makeErrorResponse(kBadGateway, "Bad Gateway");
  switch (code) {
    case kForbidden: return proxyLoop;
    case kBadGateway: return badGateway;
    default: return badRequest;
  }
}

// An address literal needs no lookup: the address it names, its port 0.
std::optional<sockaddr_storage> addressOfLiteral(std::string_view host) {
  const auto address = parseIPAddress(host);
  if (!address) return std::nullopt;
  sockaddr_storage storage{};
  if (address->isIPv6) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    std::memcpy(&v6.sin6_addr, address->bytes.data(), sizeof v6.sin6_addr);
    std::memcpy(&storage, &v6, sizeof v6);
  } else {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_addr, address->bytes.data(), sizeof v4.sin_addr);
    std::memcpy(&storage, &v4, sizeof v4);
  }
  return storage;
}

CaptureDirection directionTo(ProxySide to) {
  return to == ProxySide::upstream ? CaptureDirection::outbound : CaptureDirection::inbound;
}

std::string_view textOf(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

using State = ProxyConnectionState;

static_assert(LocalProxyConfiguration::kDefaultStalledPeerLimit == ProxyConnectionMachine::kClosingWriteGrace);

ProxyConnectionMachine::ProxyConnectionMachine(std::shared_ptr<const LocalProxyConfiguration> configuration)
    : configuration_(std::move(configuration)) {}

const ProxyConnectionMachine::Commands& ProxyConnectionMachine::handle(const ProxyConnectionEvent& event) {
  commands_.clear();
  if (isClosed()) return commands_;
  std::visit(
      [this](const auto& happened) {
        using Event = std::decay_t<decltype(happened)>;
        if constexpr (std::is_same_v<Event, ProxyEvent::Started>) {
          started();
        } else if constexpr (std::is_same_v<Event, ProxyEvent::Stopped>) {
          close();
        } else if constexpr (std::is_same_v<Event, ProxyEvent::BytesRead>) {
          bytesRead(happened.side, happened.bytes);
        } else if constexpr (std::is_same_v<Event, ProxyEvent::ReadEnded>) {
          readEnded(happened.side, happened.failed);
        } else if constexpr (std::is_same_v<Event, ProxyEvent::Written>) {
          written(happened.side, happened.failed);
        } else if constexpr (std::is_same_v<Event, ProxyEvent::WriteProgressed>) {
          writeProgressed(happened.side);
        } else if constexpr (std::is_same_v<Event, ProxyEvent::ClientEndedEarly>) {
          clientEndedEarly(happened.failed);
        } else if constexpr (std::is_same_v<Event, ProxyEvent::TimedOut>) {
          timedOut();
        } else if constexpr (std::is_same_v<Event, ProxyEvent::LookedUp>) {
          lookedUp(happened.addresses);
        } else if constexpr (std::is_same_v<Event, ProxyEvent::ConnectFinished>) {
          connectFinished(happened.connected);
        } else if constexpr (std::is_same_v<Event, ProxyEvent::InterceptionReady>) {
          interceptionReady(happened.bridge);
        } else if constexpr (std::is_same_v<Event, ProxyEvent::CertificateIssued>) {
          certificateIssued();
        }
      },
      event);
  return commands_;
}

// ---- Events: each one is taken only in the states that can expect it.

void ProxyConnectionMachine::started() {
  if (state_ != State::accepted) return;
  moveTo(State::readingHead);
  receiveRequestHead();
}

void ProxyConnectionMachine::bytesRead(ProxySide from, std::string_view bytes) {
  Side& flow = side(from);
  if (!flow.reading || bytes.empty()) return;  // nothing was asked of that side
  flow.reading = false;
  switch (state_) {
    case State::readingHead: return takeRequestHeadBytes(bytes);
    case State::relaying:
      // Reads grow while they fill up, within what one record may hold unless nothing is recorded.
      growReadsIfFilled(flow, bytes.size(), effectiveCaptureAction(action_) == CaptureAction::none
                                                ? kUnrecordedRelayReadLimitBytes
                                                : kRecordedRelayReadLimitBytes);
      return relayBytes(from, bytes);
    case State::intercepting:
    case State::issuingCertificate:
      growReadsIfFilled(flow, bytes.size(), kInterceptedReadLimitBytes);
      return feedBridge(from, bytes);
    case State::lingering:
      if (from != ProxySide::client) return;
      discardedBytes_ += bytes.size();
      if (discardedBytes_ > kLingerDiscardLimitBytes) return close();
      return read(ProxySide::client, kDiscardReadBytes);
    default: return;  // closing: what a side still sent is dropped
  }
}

void ProxyConnectionMachine::readEnded(ProxySide from, bool failed) {
  Side& flow = side(from);
  if (!flow.reading) return;
  flow.reading = false;
  switch (state_) {
    // A client that ends or fails before its head is complete gets an answer all the same.
    case State::readingHead: return sendErrorResponse(kBadRequest);
    case State::relaying: return failed ? close() : relayEnded(from);
    // Either side ending ends a decrypted connection, once what it still sent has been passed on.
    case State::intercepting:
    case State::issuingCertificate: return closeAfterWrites();
    case State::lingering:
      if (from == ProxySide::client) close();
      return;  // the upstream is gone already
    default: return;
  }
}

void ProxyConnectionMachine::written(ProxySide to, bool failed) {
  Side& flow = side(to);
  if (!flow.writing) return;
  flow.writing = false;
  if (state_ == State::lingering) return;  // a write to the upstream, cut off by its close
  if (failed) return close();
  switch (state_) {
    case State::confirmingConnect: return continueAfterConnectEstablished();
    case State::answering: return lingerThenClose();
    case State::relaying: return afterRelayWrite(to);
    case State::intercepting:
    case State::issuingCertificate:
    case State::closingAfterWrites: return afterInterceptedWrite(to);
    default: return;
  }
}

// A write that makes progress is a peer still taking what waits for it: the limits that cut off a
// stalled peer count again from here.
void ProxyConnectionMachine::writeProgressed(ProxySide to) {
  if (!side(to).writing || !deadline_) return;
  if (*deadline_ == ProxyDeadline::closingWrites) return watchClosingWrites();
  if (*deadline_ == ProxyDeadline::quiet) return watchHalfOpen();
}

// Nothing was asked of the client while its upstream is being reached, so this comes from a watch
// on its socket that takes none of its bytes. A client that failed has left: the lookup or the
// attempt under way goes with it, and nothing reaches the upstream. A client that ended after a
// complete request only half-closed: it still waits for its answer, and its end is passed on once
// the relay reads it. A CONNECT's request is complete with its head (what it sent behind the head
// is tunnelled, and its end follows it); a plain request whose body is still incomplete can never
// be completed, and is refused as one cut short before its head was complete would be.
void ProxyConnectionMachine::clientEndedEarly(bool failed) {
  if (state_ != State::lookingUp && state_ != State::connecting) return;
  if (failed) return close();
  if (target_->isConnect) return;
  HTTPBodyBoundary body = target_->requestBody;
  body.consume(target_->bytesAfterHead);
  if (body.isComplete()) return;
  // A lookup nobody waits for any more is not started.
  if (state_ == State::lookingUp) commands_.push_back(ProxyCommand::CancelLookup{});
  sendErrorResponse(kBadRequest);
}

void ProxyConnectionMachine::timedOut() {
  if (!deadline_) return;
  const ProxyDeadline deadline = *deadline_;
  deadline_.reset();
  switch (deadline) {
    case ProxyDeadline::lookup:
      // A lookup nobody waits for any more is not started.
      commands_.push_back(ProxyCommand::CancelLookup{});
      return sendErrorResponse(kBadGateway);
    case ProxyDeadline::connectAttempt: return connectToNextCandidate();  // this address did not answer in time
    case ProxyDeadline::quiet:
    case ProxyDeadline::linger:
    case ProxyDeadline::closingWrites: return close();
  }
}

void ProxyConnectionMachine::lookedUp(const std::vector<sockaddr_storage>& addresses) {
  if (state_ != State::lookingUp) return;
  cancelTimer();
  std::vector<sockaddr_storage> candidates;
  candidates.reserve(addresses.size());
  for (const auto& address : addresses) {
    if (DirectTCP::addressLength(address) != 0) candidates.push_back(DirectTCP::withPort(address, target_->port));
  }
  if (candidates.empty()) return sendErrorResponse(kBadGateway);
  connectToCandidates(std::move(candidates));
}

void ProxyConnectionMachine::connectFinished(bool connected) {
  if (state_ != State::connecting) return;
  cancelTimer();
  if (!connected) return connectToNextCandidate();
  upstreamConnected();
}

void ProxyConnectionMachine::interceptionReady(std::shared_ptr<InterceptionBridge> bridge) {
  if (state_ != State::preparingInterception) return;
  // Without a prepared root CA, or for a host that cannot get a certificate, the connection goes
  // on undecrypted and is recorded as transport bytes.
  if (!bridge) return startTunnel(target_->bytesAfterHead);
  bridge_ = std::move(bridge);
  moveTo(State::intercepting);
  side(ProxySide::client).readSize = kRelayFirstReadBytes;
  side(ProxySide::upstream).readSize = kRelayFirstReadBytes;
  read(ProxySide::upstream, kRelayFirstReadBytes);
  // Bytes the client sent right behind its CONNECT head are the start of its TLS.
  if (!target_->bytesAfterHead.empty()) return feedBridge(ProxySide::client, target_->bytesAfterHead);
  read(ProxySide::client, kRelayFirstReadBytes);
}

void ProxyConnectionMachine::certificateIssued() {
  if (state_ != State::issuingCertificate) return;
  moveTo(State::intercepting);
  bridge_->resumeClientHandshake();
  afterBridgeFeed(ProxySide::client);
}

// ---- Commands.

void ProxyConnectionMachine::growReadsIfFilled(Side& flow, std::size_t received, std::size_t limit) {
  if (received >= flow.readSize) flow.readSize = std::min(flow.readSize * 2, limit);
}

void ProxyConnectionMachine::read(ProxySide from, std::size_t maxBytes) {
  side(from).reading = true;
  commands_.push_back(ProxyCommand::Read{from, maxBytes});
}

void ProxyConnectionMachine::write(ProxySide to, std::string_view bytes) {
  side(to).writing = true;
  commands_.push_back(ProxyCommand::Write{to, bytes});
}

void ProxyConnectionMachine::armTimer(ProxyDeadline deadline, std::chrono::milliseconds after) {
  deadline_ = deadline;
  commands_.push_back(ProxyCommand::ArmTimer{deadline, after});
}

void ProxyConnectionMachine::cancelTimer() {
  if (!deadline_) return;
  deadline_.reset();
  commands_.push_back(ProxyCommand::CancelTimer{});
}

// A record keeps at most the payload limit: longer bytes (a forwarded head with the body that
// came with it) are recorded in pieces, so that none of them is cut.
void ProxyConnectionMachine::recordInPieces(CaptureDirection direction, std::string_view bytes) {
  constexpr auto kPiece = static_cast<std::size_t>(LocalProxyConfiguration::kPayloadLimitBytes);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    commands_.push_back(ProxyCommand::Record{direction, bytes.substr(at, kPiece), captureType_});
  }
}

// ---- The first request head and its target.

void ProxyConnectionMachine::receiveRequestHead() {
  // Never read past one byte over the limit: that byte alone decides that the head is too long.
  read(ProxySide::client, std::min(kRequestHeadReadBytes, kRequestHeadLimitBytes + 1 - firstHead_.size()));
}

void ProxyConnectionMachine::takeRequestHeadBytes(std::string_view bytes) {
  std::string_view head;
  switch (firstHead_.take(bytes, head)) {
    case HTTPHeadAssembler::Outcome::incomplete: return receiveRequestHead();
    case HTTPHeadAssembler::Outcome::tooLong: return sendErrorResponse(kBadRequest);
    case HTTPHeadAssembler::Outcome::complete: break;
  }
  target_ = parseRequestHead(head);
  // A complete head that names no usable target will not get better with more bytes: answer now
  // rather than leave the client waiting for an answer that only its own close would bring.
  if (!target_) return sendErrorResponse(kBadRequest);
  target_->bytesAfterHead.assign(bytes);
  if (target_->isConnect) connectHead_.assign(head);
  firstHead_.release();
  handleRequestTarget();
}

void ProxyConnectionMachine::handleRequestTarget() {
  if (isProxyLoopTarget(target_->host, target_->port, configuration_->port)) return sendErrorResponse(kForbidden);
  if (const auto literal = addressOfLiteral(target_->host)) {
    return connectToCandidates({DirectTCP::withPort(*literal, target_->port)});
  }
  // The lookup blocks, so it runs elsewhere; this connection waits for it no longer than its
  // limit, whatever the name servers do.
  moveTo(State::lookingUp);
  commands_.push_back(ProxyCommand::LookUp{target_->host});
  armTimer(ProxyDeadline::lookup, kLookupTimeLimit);
}

// Whatever name or literal led here, an address of this machine at the proxy's own port would
// feed the proxy to itself: every candidate is checked before the first attempt.
void ProxyConnectionMachine::connectToCandidates(std::vector<sockaddr_storage> candidates) {
  for (const auto& address : candidates) {
    if (DirectTCP::isThisMachineAtPort(reinterpret_cast<const sockaddr*>(&address), DirectTCP::addressLength(address),
                                       configuration_->port)) {
      return sendErrorResponse(kForbidden);
    }
  }
  candidates_ = std::move(candidates);
  nextCandidate_ = 0;
  connectToNextCandidate();
}

// The addresses in order, each attempt bounded by its own limit.
void ProxyConnectionMachine::connectToNextCandidate() {
  if (nextCandidate_ == candidates_.size()) return sendErrorResponse(kBadGateway);
  moveTo(State::connecting);
  commands_.push_back(ProxyCommand::Connect{&candidates_[nextCandidate_++]});
  armTimer(ProxyDeadline::connectAttempt, kConnectAttemptTimeLimit);
}

void ProxyConnectionMachine::upstreamConnected() {
  action_ = captureActionForHost(*configuration_, target_->host);
  captureType_ = tunnelCaptureType(action_, target_->isConnect);
  commands_.push_back(ProxyCommand::BeginCapture{target_->host, target_->port, action_});
  if (!target_->isConnect) return startPlainHTTPRelay();
  commands_.push_back(ProxyCommand::RecordHead{connectHead_});
  moveTo(State::confirmingConnect);
  write(ProxySide::client, kConnectEstablishedResponse);
}

// The one place where a CONNECT chooses between decrypting its TLS and tunnelling it unchanged.
void ProxyConnectionMachine::continueAfterConnectEstablished() {
  if (shouldInterceptHost(*configuration_, target_->host)) {
    moveTo(State::preparingInterception);
    commands_.push_back(ProxyCommand::StartInterception{target_->host, target_->port});
    return;
  }
  startTunnel(target_->bytesAfterHead);
}

// ---- The byte tunnel, and the plain-HTTP exchanges that pass through it.

// The forwarded request is recorded once, as the first client bytes of the relay; what came
// with its head goes through the same reading of requests as every later client byte.
void ProxyConnectionMachine::startPlainHTTPRelay() {
  exchanges_.emplace(*target_);
  forwarded_ = std::move(target_->initialPayload);
  exchanges_->fromClient(target_->bytesAfterHead, forwarded_);
  target_->bytesAfterHead = std::string();
  startTunnel(forwarded_);
}

void ProxyConnectionMachine::startTunnel(std::string_view firstClientBytes) {
  moveTo(State::relaying);
  side(ProxySide::client).readSize = kRelayFirstReadBytes;
  side(ProxySide::upstream).readSize = kRelayFirstReadBytes;
  read(ProxySide::upstream, kRelayFirstReadBytes);
  if (firstClientBytes.empty()) return afterRelayWrite(ProxySide::upstream);
  relayChunk(ProxySide::upstream, firstClientBytes);
}

void ProxyConnectionMachine::relayBytes(ProxySide from, std::string_view bytes) {
  // Traffic either way keeps a half-open connection alive for another quiet period.
  if (deadline_ == ProxyDeadline::quiet) watchHalfOpen();

  if (from == ProxySide::upstream) {
    if (exchanges_) exchanges_->fromOrigin(bytes);
    relayChunk(ProxySide::client, bytes);
    if (exchanges_) resumeClientAfterUpgradeAnswer();
    return;
  }
  if (!exchanges_) return relayChunk(ProxySide::upstream, bytes);
  forwarded_.clear();
  exchanges_->fromClient(bytes, forwarded_);
  relayChunk(ProxySide::upstream, forwarded_);
}

void ProxyConnectionMachine::relayChunk(ProxySide to, std::string_view chunk) {
  if (chunk.empty()) return afterRelayWrite(to);
  // Recorded before it is sent, so the file also holds a chunk that never arrived.
  recordInPieces(directionTo(to), chunk);
  write(to, chunk);
}

// The chunk of one direction has been written: read that direction again, unless the exchanges
// say otherwise.
void ProxyConnectionMachine::afterRelayWrite(ProxySide to) {
  const ProxySide from = otherSide(to);
  if (exchanges_) {
    if (exchangesAreOver()) return endAfterAnswers();
    if (from == ProxySide::client) {
      // A client that moved on to another origin is not read again: its answers still come through.
      if (exchanges_->clientMovedOn()) return watchHalfOpen();
      // Nor is a client whose upgrade awaits its answer: what it sends next may be another protocol.
      if (exchanges_->waitsForUpgradeAnswer()) {
        side(ProxySide::client).held = true;
        return;
      }
      // Once the answer has come, what the client sent meanwhile goes on first: in the new
      // protocol after a 101, as requests otherwise.
      forwarded_.clear();
      exchanges_->fromClient({}, forwarded_);
      if (!forwarded_.empty()) return relayChunk(ProxySide::upstream, forwarded_);
    }
  }
  read(from, side(from).readSize);
}

void ProxyConnectionMachine::resumeClientAfterUpgradeAnswer() {
  Side& client = side(ProxySide::client);
  if (!client.held || exchanges_->waitsForUpgradeAnswer()) return;
  client.held = false;
  afterRelayWrite(ProxySide::upstream);
}

// One side finished sending: pass the end on and keep the other direction flowing until it ends
// too, or stays quiet for too long.
void ProxyConnectionMachine::relayEnded(ProxySide from) {
  side(from).ended = true;
  if (exchanges_) {
    // The origin ended: answers to a client that moved on, or that waits for its upgrade's answer,
    // are complete now, as far as they came.
    if (from == ProxySide::upstream && (exchanges_->clientMovedOn() || side(ProxySide::client).held)) {
      return endAfterAnswers();
    }
    if (exchangesAreOver()) return endAfterAnswers();
  }
  commands_.push_back(ProxyCommand::Shutdown{otherSide(from)});
  if (side(ProxySide::client).ended && side(ProxySide::upstream).ended) return close();
  watchHalfOpen();
}

bool ProxyConnectionMachine::exchangesAreOver() const {
  const Side& client = sides_[indexOf(ProxySide::client)];
  const Side& upstream = sides_[indexOf(ProxySide::upstream)];
  return (client.ended || exchanges_->clientMovedOn()) && exchanges_->allAnswered() && !client.writing &&
         !upstream.writing;
}

// The client has every answer it asked for of this origin: the upstream goes now, the client once
// it has read them (it asks again on a new connection for whatever it sent since).
void ProxyConnectionMachine::endAfterAnswers() {
  // A request refused after the ones answered gets the proxy's answer, as a first one would.
  if (exchanges_->refusedRequest() && exchanges_->allAnswered() && !side(ProxySide::client).writing) {
    commands_.push_back(ProxyCommand::CloseUpstream{});
    return sendErrorResponse(kBadRequest);
  }
  if (side(ProxySide::client).ended) return close();  // nothing unread is left on the client's side
  commands_.push_back(ProxyCommand::CloseUpstream{});
  lingerThenClose();
}

// Half-open (a side ended, or the client moved on): the connection ends once it has been quiet for
// the limit, counted again from every chunk.
void ProxyConnectionMachine::watchHalfOpen() { armTimer(ProxyDeadline::quiet, halfOpenQuietLimit()); }

std::chrono::seconds ProxyConnectionMachine::halfOpenQuietLimit() const {
  const bool answerMayCome = exchanges_ && exchanges_->owesAnswer() && !sides_[indexOf(ProxySide::upstream)].ended;
  return answerMayCome ? kOwedAnswerQuietLimit : kHalfOpenQuietLimit;
}

// ---- Decryption: the client's TLS goes into the bridge, the bridge's output to either side.

void ProxyConnectionMachine::feedBridge(ProxySide from, std::string_view bytes) {
  if (from == ProxySide::upstream) {
    bridge_->receiveServerData(bytesOf(bytes));
    return afterBridgeFeed(from);
  }
  bridge_->receiveClientData(bytesOf(bytes));
  // The client's handshake waits (its reads too) while the certificate for the server name it
  // asked for is issued elsewhere.
  if (auto serverName = bridge_->pendingCertificate(); serverName && state_ == State::intercepting) {
    moveTo(State::issuingCertificate);
    commands_.push_back(ProxyCommand::IssueCertificate{std::move(*serverName)});
    return;
  }
  afterBridgeFeed(from);
}

void ProxyConnectionMachine::afterBridgeFeed(ProxySide from) {
  flushBridgeOutput(ProxySide::client, bridge_->drainClientOutput());
  flushBridgeOutput(ProxySide::upstream, bridge_->drainServerOutput());
  // A failed session never produces output again (an untrusted upstream, a TLS error): close
  // once its last words (an alert) are out, rather than leave both peers waiting.
  if (bridge_->hasFailed()) return closeAfterWrites();
  Side& flow = side(from);
  if (interceptedBacklogBytes(from) > kInterceptedBacklogLimitBytes) {
    flow.held = true;
  } else {
    read(from, flow.readSize);
  }
  // This feed may have drained what held the other side back (the client's early data once the
  // upstream is trusted).
  resumeInterceptedReads();
}

void ProxyConnectionMachine::flushBridgeOutput(ProxySide to, std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  Side& flow = side(to);
  flow.queuedBytes += bytes.size();
  flow.queued.push_back(std::move(bytes));
  writeQueued(to);
}

void ProxyConnectionMachine::writeQueued(ProxySide to) {
  const Side& flow = side(to);
  if (flow.writing || flow.queued.empty()) return;
  write(to, textOf(flow.queued.front()));
}

void ProxyConnectionMachine::afterInterceptedWrite(ProxySide to) {
  Side& flow = side(to);
  flow.queuedBytes -= flow.queued.front().size();
  flow.queued.pop_front();
  if (state_ == State::closingAfterWrites) {
    writeQueued(to);
    return closeAfterWrites();
  }
  if (!flow.queued.empty()) return writeQueued(to);
  resumeInterceptedReads();
}

void ProxyConnectionMachine::resumeInterceptedReads() {
  if (state_ != State::intercepting && state_ != State::issuingCertificate) return;
  for (const ProxySide from : {ProxySide::client, ProxySide::upstream}) {
    Side& flow = side(from);
    if (flow.held && interceptedBacklogBytes(from) <= kInterceptedBacklogLimitBytes) {
      flow.held = false;
      read(from, flow.readSize);
    }
  }
}

std::size_t ProxyConnectionMachine::interceptedBacklogBytes(ProxySide from) const {
  return sides_[indexOf(otherSide(from))].queuedBytes + bridge_->pendingPlaintext(from == ProxySide::client);
}

// What is queued for either side still goes out, for as long as that peer takes it; each write's
// completion comes back here.
void ProxyConnectionMachine::closeAfterWrites() {
  if (!side(ProxySide::client).writing && !side(ProxySide::upstream).writing) return close();
  moveTo(State::closingAfterWrites);
  watchClosingWrites();
}

// Counted from the last progress of the writes, not from the end of the other side: a slow reader
// gets the whole rest of the stream, a peer that takes nothing is cut off.
void ProxyConnectionMachine::watchClosingWrites() {
  armTimer(ProxyDeadline::closingWrites,
           std::chrono::duration_cast<std::chrono::milliseconds>(configuration_->stalledPeerLimit));
}

// ---- Ending.

// Queues one plain-text answer, then lingers and closes.
void ProxyConnectionMachine::sendErrorResponse(int code) {
  cancelTimer();
  // An attempt under way, or the last one that failed, goes first.
  if (state_ == State::connecting) commands_.push_back(ProxyCommand::CloseUpstream{});
  moveTo(State::answering);
  write(ProxySide::client, errorResponse(code));
}

void ProxyConnectionMachine::lingerThenClose() {
  moveTo(State::lingering);
  commands_.push_back(ProxyCommand::Shutdown{ProxySide::client});
  armTimer(ProxyDeadline::linger, kLingerAfterLastAnswer);
  if (!side(ProxySide::client).reading) read(ProxySide::client, kDiscardReadBytes);
}

void ProxyConnectionMachine::close() {
  moveTo(State::closed);
  deadline_.reset();
  bridge_.reset();
  commands_.push_back(ProxyCommand::Close{});
}

}  // namespace nimbra
