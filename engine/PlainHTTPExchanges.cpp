#include "engine/PlainHTTPExchanges.h"

#include <algorithm>

#include "engine/ProxyRequestHead.h"
#include "http_framing/HTTPHeadEnd.h"
#include "http_framing/HTTPResponseStatus.h"
#include "platform/Text.h"

namespace nimbra {
namespace {

// How far back a resumed search for a head's end starts: an empty line of bare LFs (answers
// only) or CR LF CR LF may have been cut by a read.
constexpr std::size_t kAnswerHeadTerminatorOverlap = 2;
constexpr std::size_t kRequestHeadTerminatorOverlap = 3;

// Status lines are read as the reader of recorded exchanges reads them.
std::optional<int> answerStatus(std::string_view statusLine) { return responseStatusCode(statusLine); }

constexpr int kFirstStatus = 100;
constexpr int kSwitchingProtocols = 101;
constexpr int kFirstFinalStatus = 200;
constexpr int kNoContent = 204;
constexpr int kNotModified = 304;

}  // namespace

PlainHTTPExchanges::PlainHTTPExchanges(const LocalProxyTarget& first)
    : host_(first.host), port_(first.port), requestBody_(first.requestBody) {
  awaitAnswer(first.method == "HEAD");
}

void PlainHTTPExchanges::awaitAnswer(bool toHeadRequest) {
  awaitedIsHeadRequest_[(firstAwaited_ + awaitedCount_) % kAwaitedAnswerLimit] = toHeadRequest;
  ++awaitedCount_;
}

void PlainHTTPExchanges::answered() {
  firstAwaited_ = (firstAwaited_ + 1) % kAwaitedAnswerLimit;
  --awaitedCount_;
}

void PlainHTTPExchanges::fromClient(std::string_view bytes, std::string& forward) {
  while (!bytes.empty() && !clientMovedOn_) {
    if (requestBody_.isComplete()) {
      takeNextRequestHead(bytes, forward);
      continue;
    }
    const std::size_t taken = requestBody_.consume(bytes);
    forward.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (requestBody_.isMalformed()) clientMovedOn_ = true;
  }
}

PlainHTTPExchanges::HeadAssembly::Outcome PlainHTTPExchanges::HeadAssembly::take(std::string_view& bytes, FindEnd findEnd,
                                                                             std::size_t terminatorOverlap,
                                                                             std::string_view& head) {
  // A head longer than a request head may be is not taken, whether it comes in one read or many.
  constexpr std::size_t kLimit = kRequestHeadLimitBytes;
  if (pending_.empty()) {
    // Most heads arrive whole in one read: read them where they are.
    if (const auto end = findEnd(bytes.substr(0, kLimit + 1), 0)) {
      head = bytes.substr(0, *end);
      bytes.remove_prefix(*end);
      return Outcome::complete;
    }
  }
  const std::size_t before = pending_.size();
  const std::string_view taken = bytes.substr(0, std::min(bytes.size(), kLimit + 1 - before));
  pending_.append(taken);
  const auto end = findEnd(pending_, before > terminatorOverlap ? before - terminatorOverlap : 0);
  if (!end) {
    bytes.remove_prefix(taken.size());
    return pending_.size() > kLimit ? Outcome::tooLong : Outcome::incomplete;
  }
  bytes.remove_prefix(*end - before);
  pending_.resize(*end);
  head = pending_;
  return Outcome::complete;
}

// Takes the bytes of the next request's head; false while it is incomplete (every byte taken)
// or once the client has moved on.
bool PlainHTTPExchanges::takeNextRequestHead(std::string_view& bytes, std::string& forward) {
  std::string_view head;
  const auto outcome = pendingRequestHead_.take(bytes, findRequestHeadEnd, kRequestHeadTerminatorOverlap, head);
  if (outcome == HeadAssembly::Outcome::incomplete) return false;
  const auto next = outcome == HeadAssembly::Outcome::complete ? parseRequestHead(head) : std::nullopt;
  const bool forThisOrigin =
      next && !next->isConnect && next->port == port_ && asciiCaseInsensitiveEqual(next->host, host_);
  if (forThisOrigin && awaitedCount_ < kAwaitedAnswerLimit) {
    forward += next->initialPayload;
    requestBody_ = next->requestBody;
    awaitAnswer(next->method == "HEAD");
  } else {
    clientMovedOn_ = true;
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
      followsAnswers_ = false;
    } else if (answerBody_.isComplete()) {
      inAnswerBody_ = false;
      answered();
    }
  }
}

// Takes the bytes of the next answer's head; false while it is incomplete (every byte taken).
bool PlainHTTPExchanges::takeAnswerHead(std::string_view& bytes) {
  if (pendingAnswerHead_.isEmpty()) {
    // Line ends between answers are not part of either.
    while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
    if (bytes.empty()) return false;
  }
  std::string_view head;
  switch (pendingAnswerHead_.take(bytes, findResponseHeadEnd, kAnswerHeadTerminatorOverlap, head)) {
    case HeadAssembly::Outcome::incomplete: return false;
    case HeadAssembly::Outcome::tooLong: followsAnswers_ = false; return false;
    case HeadAssembly::Outcome::complete: break;
  }
  readAnswerHead(head);
  pendingAnswerHead_.release();
  return true;
}

void PlainHTTPExchanges::readAnswerHead(std::string_view head) {
  const auto statusLineEnd = head.find('\n');
  std::string_view statusLine = head.substr(0, statusLineEnd);
  if (statusLine.ends_with('\r')) statusLine.remove_suffix(1);
  const auto status = answerStatus(statusLine);
  // Not HTTP, a switch to another protocol, or an answer nobody asked for: from here on only the
  // end of the stream tells where answers end.
  if (!status || *status < kFirstStatus || *status == kSwitchingProtocols || awaitedCount_ == 0) {
    followsAnswers_ = false;
    return;
  }
  if (*status < kFirstFinalStatus) return;  // an interim answer; the final one follows
  if (awaitedIsHeadRequest_[firstAwaited_] || *status == kNoContent || *status == kNotModified) return answered();
  answerBody_ = HTTPBodyBoundary::ofResponse(*status, awaitedIsHeadRequest_[firstAwaited_], head.substr(statusLineEnd + 1));
  if (answerBody_.isComplete()) {
    answered();
  } else {
    inAnswerBody_ = true;
  }
}

}  // namespace nimbra
