// The HTTP/1.x framing that the proxy and the reader share, on arbitrary bytes: the first byte
// picks an answer's status (half the time one whose number changes the framing) and whether it
// answers HEAD (or, for a request, its version), the second the size of the reads, the rest is a
// header section followed by a body. Whatever the bytes, the framing must not crash, and how the
// reads cut the stream must never change where a head or a body ends or what the body holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_framing/HTTPBodyBoundary.h"
#include "http_framing/HTTPHeadAssembler.h"
#include "http_framing/HTTPHeadEnd.h"
#include "http_framing/HTTPResponseStatus.h"

namespace {

struct Framed {
  std::size_t taken = 0;
  bool complete = false;
  bool malformed = false;
  std::string content;

  bool operator==(const Framed&) const = default;
};

Framed frame(nimbra::HTTPBodyBoundary boundary, std::string_view stream, std::size_t piece) {
  Framed framed;
  while (!stream.empty()) {
    const std::string_view part = stream.substr(0, piece);
    const std::size_t taken = boundary.consume(part, [&](std::string_view content) { framed.content += content; });
    if (taken > part.size()) std::abort();
    framed.taken += taken;
    stream.remove_prefix(taken);
    if (taken < part.size()) break;
  }
  framed.complete = boundary.isComplete();
  framed.malformed = boundary.isMalformed();
  if (framed.content.size() > framed.taken || (framed.complete && framed.malformed)) std::abort();
  return framed;
}

// The same body framed in one read, in reads of `piece` bytes and byte by byte.
void checkReadsAgree(const nimbra::HTTPBodyBoundary& boundary, std::string_view stream, std::size_t piece) {
  const Framed whole = frame(boundary, stream, stream.size() + 1);
  if (frame(boundary, stream, piece) != whole || frame(boundary, stream, 1) != whole) std::abort();
}

// Every status whose number alone decides framing, and the edges of the ranges around them.
constexpr int kFramingStatuses[] = {
    nimbra::kFirstStatus, nimbra::kSwitchingProtocolsStatus, 102, 103, nimbra::kFirstFinalStatus - 1,
    nimbra::kFirstFinalStatus, nimbra::kNoContentStatus, 205, nimbra::kNotModifiedStatus, 500,
};

int statusOf(std::uint8_t choice) {
  constexpr std::size_t kCount = sizeof kFramingStatuses / sizeof kFramingStatuses[0];
  const unsigned pick = choice % 128u;
  if (pick < 64) return kFramingStatuses[pick % kCount];
  return nimbra::kFirstStatus + static_cast<int>(pick - 64) * 8;  // 100 to 604, any class
}

// A head's end found in one search and in searches resumed as the bytes arrive one by one, the
// line ends before it skipped as every reader skips them.
std::optional<std::size_t> checkedHeadEnd(std::string_view stream) {
  const std::size_t start = nimbra::leadingLineEndBytes(stream);
  const auto whole = nimbra::findHeadEnd(stream, start);
  std::optional<std::size_t> resumed;
  for (std::size_t seen = start + 1; seen <= stream.size() && !resumed; ++seen) {
    resumed = nimbra::findHeadEnd(stream.substr(0, seen), std::max(start, nimbra::resumedHeadEndSearch(seen - 1)));
  }
  if (resumed != whole || (whole && (*whole > stream.size() || *whole <= start))) std::abort();
  return whole;
}

// The one head assembler, fed the stream in reads of `piece` bytes, ends the head where one search
// of the whole stream does (the line ends before it dropped), and calls it too long only past its
// limit.
void checkAssembled(std::string_view stream, std::size_t piece, std::optional<std::size_t> end) {
  using Outcome = nimbra::HTTPHeadAssembler::Outcome;
  constexpr std::size_t kLimit = 4096;
  nimbra::HTTPHeadAssembler assembler(kLimit);
  Outcome outcome = Outcome::incomplete;
  std::size_t consumed = 0;
  std::string_view head;
  for (std::size_t at = 0; at < stream.size() && outcome == Outcome::incomplete; at += piece) {
    std::string_view bytes = stream.substr(at, piece);
    const std::size_t offered = bytes.size();
    outcome = assembler.take(bytes, head);
    consumed += offered - bytes.size();
  }
  const std::size_t start = nimbra::leadingLineEndBytes(stream);
  if (end && *end <= kLimit + 1) {
    if (outcome != Outcome::complete || head != stream.substr(start, *end - start) || consumed != *end) std::abort();
  } else if (outcome != (stream.size() > kLimit ? Outcome::tooLong : Outcome::incomplete)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 65536) return 0;
  const int status = statusOf(data[0]);
  const bool answersHead = data[0] >= 128;
  const std::size_t piece = 1 + data[1] % 16;
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

  // The stream as an answer: its head, then its body as the status and the header say.
  const auto headEnd = checkedHeadEnd(stream);
  checkAssembled(stream, piece, headEnd);
  if (headEnd) {
    const std::string_view head = stream.substr(0, *headEnd);
    if (!head.ends_with("\n\n") && !head.ends_with("\n\r\n")) std::abort();
    const std::string_view startLine = head.substr(nimbra::leadingLineEndBytes(head));
    (void)nimbra::responseStatusCode(startLine.substr(0, startLine.find('\n')));
    const std::string_view headerSection = startLine.substr(startLine.find('\n') + 1);
    checkReadsAgree(nimbra::HTTPBodyBoundary::ofResponse(status, answersHead, headerSection), stream.substr(*headEnd), piece);
    // The same head as a request: its header lines, then its body.
    auto lines = nimbra::headLines(head);
    if (!lines.empty()) lines.erase(lines.begin());
    const std::string_view version = answersHead ? "HTTP/1.0" : "HTTP/1.1";
    const auto asRead = nimbra::HTTPBodyBoundary::ofRequestAsRead(lines, version);
    checkReadsAgree(asRead, stream.substr(*headEnd), piece);
    // Every request the proxy lets pass is read by the reader of recorded streams alike.
    const auto boundary = nimbra::HTTPBodyBoundary::ofRequest(lines, version);
    if (boundary && !(*boundary == asRead)) std::abort();
  }
  // The stream as a chunked body from its first byte.
  checkReadsAgree(nimbra::HTTPBodyBoundary::chunkedBody(), stream, piece);
  return 0;
}
