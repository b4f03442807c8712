#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <bitset>
#include <string>
#include <string_view>

#include "engine/LocalProxyTarget.h"
#include "http_framing/HTTPBodyBoundary.h"

namespace nimbra {

// The requests and answers of one plain-HTTP client connection, followed as they pass between
// client and origin, so that the connection serves its first origin and no other.
//
// A client may reuse its connection to the proxy for a request to another host (browsers do),
// and an origin may keep its side open although it was asked to close. Each later request is
// read as a request: one for the same origin goes on, rewritten as the first was; at the first
// one for another origin, or anything that is not a request, the connection stops taking the
// client's bytes, and it ends once the origin has answered what it was sent, so the client asks
// again on a new connection. Answers are only followed to know when that is; their bytes pass
// unchanged.
class PlainHTTPExchanges {
 public:
  // Requests forwarded and not yet answered in full, at most; a client that pipelines more is
  // taken as moving on, which keeps what is remembered per connection bounded.
  static constexpr std::size_t kAwaitedAnswerLimit = 1024;

  // `first`: the connection's first request, whose head has been forwarded already; the bytes
  // that came with it (`first.bytesAfterHead`) go through `fromClient` like all later ones.
  explicit PlainHTTPExchanges(const LocalProxyTarget& first);

  // Takes bytes from the client and appends to `forward` what goes to the origin: request bodies
  // as they are, each later head of a request for this origin as forwarded. Once the client has
  // moved on, takes nothing more.
  void fromClient(std::string_view bytes, std::string& forward);
  // Follows bytes of the origin's answers.
  void fromOrigin(std::string_view bytes);

  // The client asked for another origin or sent what is not a request for this one.
  bool clientMovedOn() const { return clientMovedOn_; }
  // Every forwarded request has its final answer in full. False while answers are due, and for
  // good once they cannot be followed (an answer without a readable end, a switch of protocols,
  // bytes nobody asked for): only the end of the origin's stream then ends the last one.
  bool allAnswered() const { return followsAnswers_ && awaitedCount_ == 0; }

 private:
  // One head, request or answer, assembled from the reads that carry it, up to the head limit.
  class HeadAssembly {
   public:
    enum class Outcome { incomplete, complete, tooLong };
    using FindEnd = std::optional<std::size_t> (*)(std::string_view text, std::size_t from);

    bool isEmpty() const { return pending_.empty(); }
    // Takes bytes of the head from the front of `bytes` (those up to its end, or all of them
    // while it is incomplete). Once complete, `head` shows the whole head until `release`.
    Outcome take(std::string_view& bytes, FindEnd findEnd, std::size_t terminatorOverlap, std::string_view& head);
    void release() { pending_ = std::string(); }

   private:
    std::string pending_;  // a head's bytes until its empty line has come
  };

  bool takeNextRequestHead(std::string_view& bytes, std::string& forward);
  bool takeAnswerHead(std::string_view& bytes);
  void readAnswerHead(std::string_view head);

  std::string host_;
  std::uint16_t port_ = 0;

  HTTPBodyBoundary requestBody_;
  HeadAssembly pendingRequestHead_;
  bool clientMovedOn_ = false;

  // Per request awaiting its answer, in order from `firstAwaited_` (a ring, so that nothing is
  // allocated per connection): whether it was a HEAD request, whose answer has no body whatever
  // its header says.
  void awaitAnswer(bool toHeadRequest);
  void answered();
  std::bitset<kAwaitedAnswerLimit> awaitedIsHeadRequest_;
  std::size_t firstAwaited_ = 0;
  std::size_t awaitedCount_ = 0;
  bool followsAnswers_ = true;
  bool inAnswerBody_ = false;
  HeadAssembly pendingAnswerHead_;
  HTTPBodyBoundary answerBody_;
};

}  // namespace nimbra
