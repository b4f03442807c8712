#include "engine/PlainHTTPExchanges.h"

#include <algorithm>

#include "engine/ProxyRequestHead.h"
#include "http_framing/HTTPResponseStatus.h"
#include "platform/Text.h"

namespace nimbra {

PlainHTTPExchanges::PlainHTTPExchanges(const LocalProxyTarget& first)
    : host_(first.host),
      port_(first.port),
      requestBody_(first.requestBody),
      pendingRequestHead_(kRequestHeadLimitBytes),
      pendingAnswerHead_(kAnswerHeadLimitBytes) {
  awaitAnswer(first.method == "HEAD");
  upgradeAnswerPending_ = first.asksToUpgrade;
}

void PlainHTTPExchanges::awaitAnswer(bool toHeadRequest) {
  awaitedIsHeadRequest_[(firstAwaited_ + awaitedCount_) % kAwaitedAnswerLimit] = toHeadRequest;
  ++awaitedCount_;
}

// Answers that cannot be followed any more cannot tell whether an upgrade was taken either: what
// the client holds back is read as requests, as before the upgrade was asked for.
void PlainHTTPExchanges::stopFollowingAnswers() {
  followsAnswers_ = false;
  upgradeAnswerPending_ = false;
}

void PlainHTTPExchanges::answered() {
  firstAwaited_ = (firstAwaited_ + 1) % kAwaitedAnswerLimit;
  --awaitedCount_;
}

void PlainHTTPExchanges::fromClient(std::string_view bytes, std::string& forward) {
  if (!upgradeAnswerPending_ && !heldClientBytes_.empty()) {
    const std::string held = std::move(heldClientBytes_);
    heldClientBytes_ = std::string();
    takeFromClient(held, forward);
  }
  takeFromClient(bytes, forward);
}

void PlainHTTPExchanges::takeFromClient(std::string_view bytes, std::string& forward) {
  if (switchedProtocols_) {
    forward.append(bytes);
    return;
  }
  while (!bytes.empty() && !clientMovedOn_) {
    if (requestBody_.isComplete()) {
      if (upgradeAnswerPending_) {
        // More than a head's worth while no answer has come is no client waiting for one.
        if (heldClientBytes_.size() + bytes.size() > kRequestHeadLimitBytes) {
          clientMovedOn_ = true;
          heldClientBytes_ = std::string();
          return;
        }
        heldClientBytes_.append(bytes);
        return;
      }
      takeNextRequestHead(bytes, forward);
      continue;
    }
    const std::size_t taken = requestBody_.consume(bytes);
    forward.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (requestBody_.isMalformed()) refuseBrokenBody();
  }
}

// The origin waits for the rest of a body that will never be readable: the request is refused,
// and nothing from the point where it went wrong is forwarded (what came before has gone on, so
// the outcome is the same however the reads cut the stream). Unless the origin has begun to
// answer it already, it is owed no answer any more (the refusal takes its place); in that case the
// client gets that answer instead of the refusal.
void PlainHTTPExchanges::refuseBrokenBody() {
  clientMovedOn_ = true;
  const bool answerBegun = awaitedCount_ == 1 && (inAnswerBody_ || !pendingAnswerHead_.isEmpty());
  if (answerBegun || awaitedCount_ == 0) return;
  --awaitedCount_;  // the last one awaited: no later head is read before a body is complete
  refusedRequest_ = true;
}

// Takes the bytes of the next request's head; false while it is incomplete (every byte taken)
// or once the client has moved on.
bool PlainHTTPExchanges::takeNextRequestHead(std::string_view& bytes, std::string& forward) {
  std::string_view head;
  const auto outcome = pendingRequestHead_.take(bytes, head);
  if (outcome == HTTPHeadAssembler::Outcome::incomplete) return false;
  const auto next = outcome == HTTPHeadAssembler::Outcome::complete ? parseRequestHead(head) : std::nullopt;
  const bool forThisOrigin =
      next && !next->isConnect && next->port == port_ && asciiCaseInsensitiveEqual(next->host, host_);
  if (forThisOrigin && awaitedCount_ < kAwaitedAnswerLimit) {
    forward += next->initialPayload;
    requestBody_ = next->requestBody;
    awaitAnswer(next->method == "HEAD");
    upgradeAnswerPending_ = next->asksToUpgrade;
  } else {
    clientMovedOn_ = true;
    // A head the proxy refuses (too long, or one it cannot pass on) gets the answer it would get as
    // the first request; a good one for another origin is asked again on a new connection.
    refusedRequest_ = !next;
  }
  pendingRequestHead_.release();
  return !clientMovedOn_;
}

void PlainHTTPExchanges::fromOrigin(std::string_view bytes) {
  while (!bytes.empty() && followsAnswers_) {
    if (!inAnswerBody_) {
      if (!takeAnswerHead(bytes)) return;
      continue;
    }
    bytes.remove_prefix(answerBody_.consume(bytes));
    if (answerBody_.isMalformed()) {
      stopFollowingAnswers();
    } else if (answerBody_.isComplete()) {
      inAnswerBody_ = false;
      answered();
    }
  }
}

// Takes the bytes of the next answer's head (line ends between answers are part of neither); false
// while it is incomplete (every byte taken).
bool PlainHTTPExchanges::takeAnswerHead(std::string_view& bytes) {
  std::string_view head;
  switch (pendingAnswerHead_.take(bytes, head)) {
    case HTTPHeadAssembler::Outcome::incomplete: return false;
    case HTTPHeadAssembler::Outcome::tooLong: stopFollowingAnswers(); return false;
    case HTTPHeadAssembler::Outcome::complete: break;
  }
  readAnswerHead(head);
  pendingAnswerHead_.release();
  return true;
}

void PlainHTTPExchanges::readAnswerHead(std::string_view head) {
  // Complete heads always hold a line end: the empty line that ends them.
  const auto statusLineEnd = head.find('\n');
  std::string_view statusLine = head.substr(0, statusLineEnd);
  if (statusLine.ends_with('\r')) statusLine.remove_suffix(1);
  const auto status = responseStatusCode(statusLine);
  // The answer to the request that asked to upgrade (every earlier one has had its answer).
  const bool answersUpgrade = upgradeAnswerPending_ && awaitedCount_ == 1;
  if (answersUpgrade && status == kSwitchingProtocolsStatus) {
    switchedProtocols_ = true;
    upgradeAnswerPending_ = false;
    followsAnswers_ = false;
    answered();
    // Held bytes were already the new protocol: they pass unchanged with the next client bytes.
    return;
  }
  // Not HTTP, a switch nobody asked for, or an answer nobody asked for: from here on only the end
  // of the stream tells where answers end (and what the client holds back is read as requests).
  if (!status || *status == kSwitchingProtocolsStatus || awaitedCount_ == 0) {
    stopFollowingAnswers();
    return;
  }
  if (isInterimStatus(*status)) return;  // the final answer follows
  if (answersUpgrade) upgradeAnswerPending_ = false;  // refused: the client goes on in HTTP
  answerBody_ = HTTPBodyBoundary::ofResponse(*status, awaitedIsHeadRequest_[firstAwaited_], head.substr(statusLineEnd + 1));
  if (answerBody_.isComplete()) {
    answered();
  } else {
    inAnswerBody_ = true;
  }
}

}  // namespace nimbra
