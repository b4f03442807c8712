#include "engine/PlainHTTPExchanges.h"

#include <algorithm>

#include "engine/ProxyRequestHead.h"
#include "platform/Text.h"

namespace nimbra {
namespace {

// An answer head ends at an empty line; clients also take a bare LF for a line end, so the
// proxy reads answers that way too (it only follows them; their bytes are not changed).
constexpr std::size_t kAnswerHeadTerminatorOverlap = 2;
constexpr std::size_t kRequestHeadTerminatorOverlap = 3;

// Index just past the empty line that ends an answer head, searching from `from`.
std::optional<std::size_t> findAnswerHeadEnd(std::string_view text, std::size_t from) {
  for (std::size_t i = text.find('\n', from); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    if (i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
    if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 3;
  }
  return std::nullopt;
}

// The three-digit status of "HTTP/x.y NNN reason", or none.
std::optional<int> answerStatus(std::string_view statusLine) {
  if (!statusLine.starts_with("HTTP/")) return std::nullopt;
  const auto space = statusLine.find(' ');
  if (space == std::string_view::npos || statusLine.size() < space + 4) return std::nullopt;
  const std::string_view digits = statusLine.substr(space + 1, 3);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (statusLine.size() > space + 4 && statusLine[space + 4] != ' ') return std::nullopt;
  return (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
}

constexpr int kFirstStatus = 100;
constexpr int kSwitchingProtocols = 101;
constexpr int kFirstFinalStatus = 200;
constexpr int kNoContent = 204;
constexpr int kNotModified = 304;

}  // namespace

PlainHTTPExchanges::PlainHTTPExchanges(const LocalProxyTarget& first)
    : host_(first.host), port_(first.port), requestBody_(first.requestBody) {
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
    upgradeAnswerPending_ = next->asksToUpgrade;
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
      stopFollowingAnswers();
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
  switch (pendingAnswerHead_.take(bytes, findAnswerHeadEnd, kAnswerHeadTerminatorOverlap, head)) {
    case HeadAssembly::Outcome::incomplete: return false;
    case HeadAssembly::Outcome::tooLong: stopFollowingAnswers(); return false;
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
  // The answer to the request that asked to upgrade (every earlier one has had its answer).
  const bool answersUpgrade = upgradeAnswerPending_ && awaitedCount_ == 1;
  if (answersUpgrade && status == kSwitchingProtocols) {
    switchedProtocols_ = true;
    upgradeAnswerPending_ = false;
    followsAnswers_ = false;
    answered();
    // Held bytes were already the new protocol: they pass unchanged with the next client bytes.
    return;
  }
  // Not HTTP, a switch nobody asked for, or an answer nobody asked for: from here on only the end
  // of the stream tells where answers end (and what the client holds back is read as requests).
  if (!status || *status < kFirstStatus || *status == kSwitchingProtocols || awaitedCount_ == 0) {
    stopFollowingAnswers();
    return;
  }
  if (*status < kFirstFinalStatus) return;  // an interim answer; the final one follows
  if (answersUpgrade) upgradeAnswerPending_ = false;  // refused: the client goes on in HTTP
  if (awaitedIsHeadRequest_[firstAwaited_] || *status == kNoContent || *status == kNotModified) return answered();
  answerBody_ = HTTPBodyBoundary::ofResponse(head.substr(statusLineEnd + 1));
  if (answerBody_.isComplete()) {
    answered();
  } else {
    inAnswerBody_ = true;
  }
}

}  // namespace nimbra
