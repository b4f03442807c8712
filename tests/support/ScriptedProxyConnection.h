#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ProxyConnectionMachine.h"

namespace nimbra::testing {

// One step of what a proxy connection's peers and surroundings do, for scripted exchanges.
struct ProxyScriptStep {
  enum class Kind {
    clientSends,
    clientEnds,
    clientFails,
    upstreamSends,
    upstreamEnds,
    upstreamFails,
    timeOut,             // the timer armed runs out (nothing when none is armed)
    lookupAnswers,       // `text`: addresses separated by spaces, none for a name without any
    connectSucceeds,     // the attempt under way
    connectFails,
    interceptionReady,   // `text` empty: no bridge can be made; else a PassingBridge
    certificateIssued,
    stop,                // the proxy stops
    stallWrites,         // writes to `side` stay under way from now on
    releaseWrites,       // and complete again
    writeProgresses,     // part of the write under way to `side` goes out (nothing when none is)
    clientEndsEarly,     // the watch on the client sees its end (`text` "failed": its failure)
  };
  Kind kind;
  std::string text;
  ProxySide side = ProxySide::client;
};

namespace script {
inline ProxyScriptStep clientSends(std::string bytes) { return {ProxyScriptStep::Kind::clientSends, std::move(bytes)}; }
inline ProxyScriptStep clientEnds() { return {ProxyScriptStep::Kind::clientEnds, {}}; }
inline ProxyScriptStep clientFails() { return {ProxyScriptStep::Kind::clientFails, {}}; }
inline ProxyScriptStep upstreamSends(std::string bytes) { return {ProxyScriptStep::Kind::upstreamSends, std::move(bytes)}; }
inline ProxyScriptStep upstreamEnds() { return {ProxyScriptStep::Kind::upstreamEnds, {}}; }
inline ProxyScriptStep upstreamFails() { return {ProxyScriptStep::Kind::upstreamFails, {}}; }
inline ProxyScriptStep timeOut() { return {ProxyScriptStep::Kind::timeOut, {}}; }
inline ProxyScriptStep lookupAnswers(std::string addresses) {
  return {ProxyScriptStep::Kind::lookupAnswers, std::move(addresses)};
}
inline ProxyScriptStep connectSucceeds() { return {ProxyScriptStep::Kind::connectSucceeds, {}}; }
inline ProxyScriptStep connectFails() { return {ProxyScriptStep::Kind::connectFails, {}}; }
inline ProxyScriptStep interceptionReady(bool operational) {
  return {ProxyScriptStep::Kind::interceptionReady, operational ? "bridge" : ""};
}
inline ProxyScriptStep certificateIssued() { return {ProxyScriptStep::Kind::certificateIssued, {}}; }
inline ProxyScriptStep stop() { return {ProxyScriptStep::Kind::stop, {}}; }
inline ProxyScriptStep stallWrites(ProxySide side) { return {ProxyScriptStep::Kind::stallWrites, {}, side}; }
inline ProxyScriptStep releaseWrites(ProxySide side) { return {ProxyScriptStep::Kind::releaseWrites, {}, side}; }
inline ProxyScriptStep writeProgresses(ProxySide side) { return {ProxyScriptStep::Kind::writeProgresses, {}, side}; }
inline ProxyScriptStep clientEndsEarly(bool failed) {
  return {ProxyScriptStep::Kind::clientEndsEarly, failed ? "failed" : ""};
}
}  // namespace script

// A stand-in for the TLS interception: it passes each side's bytes to the other unchanged, except
// that nothing of the client's passes before its first line (its "hello") is complete, and then
// the whole line goes at once; a hello with "NAME:x" makes the handshake wait for the certificate
// of x first. A "#" in any bytes fails the session. `pendingPlaintext` reports what a test sets.
class PassingBridge final : public InterceptionBridge {
 public:
  void receiveClientData(std::span<const std::uint8_t> data) override;
  void receiveServerData(std::span<const std::uint8_t> data) override;
  std::vector<std::uint8_t> drainClientOutput() override { return std::exchange(toClient_, {}); }
  std::vector<std::uint8_t> drainServerOutput() override { return std::exchange(toServer_, {}); }
  std::size_t pendingPlaintext(bool fromClient) const override { return pending_[fromClient ? 0 : 1]; }
  bool hasFailed() const override { return failed_; }
  std::optional<std::string> pendingCertificate() const override { return certificate_; }
  void resumeClientHandshake() override;

  std::size_t pending_[2] = {0, 0};

 private:
  std::vector<std::uint8_t> toClient_;
  std::vector<std::uint8_t> toServer_;
  std::optional<std::string> certificate_;
  std::vector<std::uint8_t> hello_;  // the client's bytes up to its first line end
  bool helloComplete_ = false;
  bool failed_ = false;
};

// A ProxyConnectionMachine driven by scripted steps, its commands carried out as sockets would:
// bytes a peer sent wait until the machine reads that side (and come in reads of at most `piece`
// bytes), writes complete as soon as the machine lets them unless stalled, and every command is
// checked against what the machine may ask (one read and one write per side at a time, nothing
// after the close, reads and records within their limits, a time limit armed for every lookup and
// connect attempt it waits for).
//
// The transcript has one line per command that changes something, in order: reads and records are
// left out (the records are gathered by direction), writes to one side in a row are one line with
// their bytes, and a timer armed again for the same limit is not repeated. So a script fed whole
// and one fed byte by byte give the same transcript when the machine's decisions do not depend on
// how the reads cut the bytes.
class ScriptedProxyConnection {
 public:
  ScriptedProxyConnection(LocalProxyConfiguration configuration, std::size_t piece);

  void run(const ProxyScriptStep& step);
  void run(const std::vector<ProxyScriptStep>& steps) {
    for (const auto& step : steps) run(step);
  }

  const std::vector<std::string>& transcript() const { return transcript_; }
  // What was written to a side, and what was recorded in a direction (any capture type).
  const std::string& received(ProxySide side) const { return peer(side).received; }
  std::string recorded(CaptureDirection direction) const;
  // Every capture type recorded, in the order first seen.
  const std::vector<CaptureType>& recordedTypes() const { return recordedTypes_; }
  // Faults of the machine against what its commands may ask; empty when there are none.
  const std::vector<std::string>& faults() const { return faults_; }
  ProxyConnectionState state() const { return machine_.state(); }
  std::optional<ProxyDeadline> armedTimer() const { return armed_; }
  bool isReading(ProxySide side) const { return peer(side).pendingRead.has_value(); }
  // The sizes of every read asked of a side, in order.
  const std::vector<std::size_t>& readSizes(ProxySide side) const { return peer(side).readSizes; }
  // Every time a timer was armed, also again for the same limit.
  std::size_t timerArmings() const { return timerArmings_; }
  bool isWriting(ProxySide side) const { return peer(side).writing; }
  std::shared_ptr<PassingBridge> bridge() const { return bridge_; }
  // What the machine waits for from its surroundings.
  bool awaitsLookup() const { return lookingUp_; }
  bool awaitsConnect() const { return connecting_; }
  bool awaitsBridge() const { return preparingInterception_; }
  bool awaitsCertificate() const { return issuingCertificate_; }
  bool isClosed() const { return closed_; }

 private:
  struct Peer {
    std::string queued;  // sent, not read yet from `readFrom` on
    std::size_t readFrom = 0;
    bool ends = false;   // after what is queued
    bool fails = false;
    std::optional<std::size_t> pendingRead;
    std::vector<std::size_t> readSizes;
    std::string lastRead;  // what the last read delivered, valid until the next one
    bool writing = false;
    bool writesStall = false;
    std::string received;
  };

  Peer& peer(ProxySide side) { return peers_[indexOf(side)]; }
  const Peer& peer(ProxySide side) const { return peers_[indexOf(side)]; }
  void handle(const ProxyConnectionEvent& event);
  void carryOut(const ProxyConnectionCommand& command);
  void log(std::string line);
  void fault(std::string what) { faults_.push_back(std::move(what)); }
  // Delivers whatever the peers can: finished writes first, then bytes or ends to reads.
  void settle();

  ProxyConnectionMachine machine_;
  std::size_t piece_;
  std::array<Peer, 2> peers_;
  std::optional<ProxyDeadline> armed_;
  std::chrono::milliseconds armedFor_{0};
  std::size_t timerArmings_ = 0;
  bool lookingUp_ = false;
  bool connecting_ = false;
  bool preparingInterception_ = false;
  bool issuingCertificate_ = false;
  bool capturing_ = false;
  bool closed_ = false;
  std::shared_ptr<PassingBridge> bridge_;
  std::vector<std::string> transcript_;
  std::optional<ProxySide> lastWriteLine_;  // the transcript's last line is a write to this side
  std::map<CaptureDirection, std::string> records_;
  std::vector<CaptureType> recordedTypes_;
  std::vector<std::string> faults_;
};

// Bytes as a transcript shows them: printable ASCII as it is, CR and LF as \r and \n, other bytes
// as \xNN, and long texts cut in the middle.
std::string shown(std::string_view bytes);

}  // namespace nimbra::testing
