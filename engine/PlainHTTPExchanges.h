#pragma once

#include <cstddef>
#include <cstdint>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

#include "engine/LocalProxyTarget.h"
#include "http_framing/HTTPBodyBoundary.h"
#include "http_framing/HTTPHeadAssembler.h"

namespace nimbra {

// The requests and answers of one plain-HTTP client connection, followed as they pass between
// client and origin, so that the connection serves its first origin and no other.
//
// A client may reuse its connection to the proxy for a request to another host (browsers do),
// and an origin may keep its side open although it was asked to close. Each later request is
// read as a request: one for the same origin goes on, rewritten as the first was; at the first
// one for another origin, or one the proxy refuses, the connection stops taking the client's
// bytes, and it ends once the origin has answered what it was sent: the client asks again on a new
// connection, or gets the 400 a first request would get. Answers are only followed to know when
// that is; their bytes pass unchanged.
//
// A request that offers to upgrade (WebSocket, h2c) is the last one read until its answer: what
// the client sends after it is held, since it is either the next request or already the new
// protocol. A 101 answer switches the connection, and from then on every byte passes unchanged
// both ways; any other final answer lets the held bytes be read as requests.
class PlainHTTPExchanges {
 public:
  // Requests forwarded and not yet answered in full, at most; a client that pipelines more is
  // taken as moving on, which keeps what is remembered per connection bounded.
  static constexpr std::size_t kAwaitedAnswerLimit = 1024;
  // Longest answer head followed; past it, answers are no longer read as HTTP and only the end of
  // the origin's stream ends the last one. As long as a request head may be: no origin sends more.
  static constexpr std::size_t kAnswerHeadLimitBytes = 262144;

  // `first`: the connection's first request, whose head has been forwarded already; the bytes
  // that came with it (`first.bytesAfterHead`) go through `fromClient` like all later ones.
  explicit PlainHTTPExchanges(const LocalProxyTarget& first);

  // Takes bytes from the client and appends to `forward` what goes to the origin: request bodies
  // as they are, each later head of a request for this origin as forwarded, everything once the
  // protocol has switched. Once the client has moved on, takes nothing more. Bytes held while an
  // upgrade's answer was awaited go first, as soon as it has come (an empty `bytes` releases them).
  void fromClient(std::string_view bytes, std::string& forward);
  // Follows bytes of the origin's answers.
  void fromOrigin(std::string_view bytes);

  // The client asked for another origin or sent what is not a request for this one.
  bool clientMovedOn() const { return clientMovedOn_; }
  // The client moved on with a request that must be refused as the first one would be (400): a
  // head over the limit or one the proxy refuses (ProxyRequestHead.h), or a chunked body whose
  // framing cannot be read. Nothing of that request
  // is forwarded from the point it went wrong, and it is no longer counted as awaiting an answer:
  // once the answers before it are complete, the client gets the refusal.
  bool refusedRequest() const { return refusedRequest_; }
  // Every forwarded request has its final answer in full. False while answers are due, and for
  // good once they cannot be followed (an answer without a readable end, a switch of protocols,
  // bytes nobody asked for): only the end of the origin's stream then ends the last one.
  bool allAnswered() const { return followsAnswers_ && awaitedCount_ == 0; }
  // A forwarded request has not had its final answer (as far as answers can be followed), so the
  // origin may still send one.
  bool owesAnswer() const { return awaitedCount_ > 0; }
  // The client's request asked to upgrade and its answer has not come: nothing more is taken from
  // the client until it has.
  bool waitsForUpgradeAnswer() const { return upgradeAnswerPending_ && requestBody_.isComplete(); }
  // The origin answered an upgrade with 101: the connection carries another protocol now.
  bool switchedProtocols() const { return switchedProtocols_; }

 private:
  void takeFromClient(std::string_view bytes, std::string& forward);
  bool takeNextRequestHead(std::string_view& bytes, std::string& forward);
  bool takeAnswerHead(std::string_view& bytes);
  void readAnswerHead(std::string_view head);

  std::string host_;
  std::uint16_t port_ = 0;

  void refuseBrokenBody();

  HTTPBodyBoundary requestBody_;
  HTTPHeadAssembler pendingRequestHead_;
  bool clientMovedOn_ = false;
  bool refusedRequest_ = false;

  // Per request awaiting its answer, in order from `firstAwaited_` (a ring, so that nothing is
  // allocated per connection): whether it was a HEAD request, whose answer has no body whatever
  // its header says.
  void awaitAnswer(bool toHeadRequest);
  void answered();
  void stopFollowingAnswers();
  std::bitset<kAwaitedAnswerLimit> awaitedIsHeadRequest_;
  std::size_t firstAwaited_ = 0;
  std::size_t awaitedCount_ = 0;
  bool followsAnswers_ = true;
  bool inAnswerBody_ = false;
  HTTPHeadAssembler pendingAnswerHead_;
  HTTPBodyBoundary answerBody_;

  // The last forwarded request asked to upgrade, and its final answer (or a 101) has not come.
  bool upgradeAnswerPending_ = false;
  // What the client sent after that request meanwhile, at most a head's limit.
  std::string heldClientBytes_;
  bool switchedProtocols_ = false;
};

}  // namespace nimbra
