#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http_framing/HTTPBodyBoundary.h"

namespace nimbra {
namespace {

using namespace std::string_literals;

struct Outcome {
  std::size_t bodyBytes = 0;
  bool complete = false;
  bool malformed = false;
  std::string content;  // what the body holds without its framing

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "{body " << o.bodyBytes << (o.complete ? ", complete" : "") << (o.malformed ? ", malformed" : "")
       << ", content \"" << o.content << "\"}";
}

// Feeds `stream` in pieces of `piece` bytes, as reads would deliver it, until the body ends.
Outcome feed(HTTPBodyBoundary boundary, std::string_view stream, std::size_t piece) {
  Outcome outcome;
  while (!stream.empty()) {
    const std::string_view part = stream.substr(0, piece);
    const std::size_t taken = boundary.consume(part, [&](std::string_view content) { outcome.content += content; });
    outcome.bodyBytes += taken;
    stream.remove_prefix(taken);
    if (taken < part.size()) break;
  }
  outcome.complete = boundary.isComplete();
  outcome.malformed = boundary.isMalformed();
  return outcome;
}

TEST(HTTPBodyBoundary, ChunkedBodiesEndAfterTheirLastChunkAndTrailer) {
  struct Case {
    std::string body;  // the chunked body; "NEXT" follows a complete one in the stream
    bool complete;
    bool malformed;
    std::string content;  // the chunks' data, as far as it could be read
  };
  const Case cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", true, false, "hello"},
      {"5;name=\"v\"\r\nhello\r\n0\r\n\r\n", true, false, "hello"},
      // Chunk data is opaque.
      {"A\r\n0123456789\r\n6\r\n\r\n0\r\n\r\r\n0\r\n\r\n", true, false, "0123456789\r\n0\r\n\r"},
      {"3\r\nabc\r\n0\r\nX-Checksum: 1\r\nX-Other: 2\r\n\r\n", true, false, "abc"},
      {"3\nabc\n0\n\n", true, false, "abc"},  // bare line feeds, as lenient peers send them
      {"3 ; ext\r\nabc\r\n0\r\n\r\n", true, false, "abc"},
      {"0\r\n\r\n", true, false, ""},
      {"5\r\nhel", false, false, "hel"},  // not there yet
      {"x\r\n", false, true, ""},
      {"\r\n", false, true, ""},
      {"+5\r\nhello\r\n0\r\n\r\n", false, true, ""},
      {";5\r\nhello\r\n0\r\n\r\n", false, true, ""},
      {"5z\r\nhello\r\n0\r\n\r\n", false, true, ""},
      {"5\r\nhelloX\r\n0\r\n\r\n", false, true, "hello"},
      {"1000000000000000\r\n", false, true, ""},  // 2^60: beyond any body
      {"5;" + std::string(5000, 'e') + "\r\n", false, true, ""},
      {"0\r\nX: " + std::string(70000, 't') + "\r\n\r\n", false, true, ""},
  };
  for (const auto& c : cases) {
    const std::string stream = c.body + (c.complete ? "NEXT" : "");
    const std::size_t bodyBytes = c.complete ? c.body.size() : 0;
    const Outcome whole = feed(HTTPBodyBoundary::chunkedBody(), stream, stream.size());
    EXPECT_EQ(whole.complete, c.complete) << c.body;
    EXPECT_EQ(whole.malformed, c.malformed) << c.body;
    EXPECT_EQ(whole.content, c.content) << c.body;
    if (c.complete) {
      EXPECT_EQ(whole.bodyBytes, bodyBytes) << c.body;
    }
    // However the reads cut the stream, the body ends at the same byte.
    for (const std::size_t piece : {1, 2, 3, 7}) {
      EXPECT_EQ(feed(HTTPBodyBoundary::chunkedBody(), stream, piece), whole) << c.body << " in pieces of " << piece;
    }
  }
}

TEST(HTTPBodyBoundary, LengthAndEmptyBodiesAndBodiesToTheEndOfTheStream) {
  EXPECT_EQ(feed(HTTPBodyBoundary::ofLength(3), "abcNEXT", 2), (Outcome{3, true, false, "abc"}));
  EXPECT_EQ(feed(HTTPBodyBoundary::ofLength(0), "NEXT", 4), (Outcome{0, true, false, ""}));
  EXPECT_EQ(feed(HTTPBodyBoundary::none(), "NEXT", 4), (Outcome{0, true, false, ""}));
  EXPECT_EQ(feed(HTTPBodyBoundary::ofLength(10), "abc", 1), (Outcome{3, false, false, "abc"}));
  EXPECT_EQ(feed(HTTPBodyBoundary::toEndOfStream(), "all of it", 4), (Outcome{9, false, false, "all of it"}));
}

TEST(HTTPBodyBoundary, AnswersWithoutReadableFramingRunToTheEndOfTheStream) {
  struct Case {
    std::string headerSection;
    HTTPBodyBoundary::Kind kind;
  };
  const Case cases[] = {
      {"Content-Length: 12\r\n\r\n", HTTPBodyBoundary::Kind::length},
      {"Transfer-Encoding: chunked\r\n\r\n", HTTPBodyBoundary::Kind::chunked},
      // A transfer coding overrides a length, one that cannot be read too.
      {"Content-Length: 12\nTransfer-Encoding: chunked\n\n", HTTPBodyBoundary::Kind::chunked},
      {"Transfer-Encoding: chunked\r\nContent-Length: abc\r\n\r\n", HTTPBodyBoundary::Kind::chunked},
      {"Content-Length: 1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", HTTPBodyBoundary::Kind::chunked},
      {"Content-Length : 3\r\nTransfer-Encoding: chunked\r\n\r\n", HTTPBodyBoundary::Kind::chunked},
      // A transfer coding that cannot be read is no override.
      {"Transfer-Encoding : chunked\r\nContent-Length: 3\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Transfer-Encoding: chunked\r\n , gzip\r\nContent-Length: 3\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Transfer-Encoding: gzip\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Content-Length: 1\r\nContent-Length: 2\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Content-Length: abc\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Content-Type: text/plain\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"\r\n", HTTPBodyBoundary::Kind::untilClose},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPBodyBoundary::ofResponse(200, false, c.headerSection).kind(), c.kind) << c.headerSection;
  EXPECT_EQ(HTTPBodyBoundary::ofResponse(200, false, "content-length: 12\r\n\r\n"), HTTPBodyBoundary::ofLength(12));
}

// A request read as its origin reads it (RFC 9112 section 6.3): chunked wins over any
// Content-Length beside it, and framing that no reading can end runs to the end of the stream.
// The proxy refuses every request whose framing two programs could read differently, and reads
// every other one alike.
TEST(HTTPBodyBoundary, RequestsAsReadTakeChunkedOverAnyContentLength) {
  struct Case {
    std::vector<std::string_view> lines;
    std::string_view version;
    HTTPBodyBoundary asRead;
    bool proxyLetsPass;
  };
  const auto chunked = HTTPBodyBoundary::chunkedBody();
  const auto toEnd = HTTPBodyBoundary::toEndOfStream();
  const Case cases[] = {
      {{}, "HTTP/1.1", HTTPBodyBoundary::none(), true},
      {{"Host: a", "Content-Length: 12"}, "HTTP/1.1", HTTPBodyBoundary::ofLength(12), true},
      {{"Content-Length: 5"}, "HTTP/1.0", HTTPBodyBoundary::ofLength(5), true},
      {{"Transfer-Encoding: chunked"}, "HTTP/1.1", chunked, true},
      {{"Transfer-Encoding: chunked", "Content-Length: 5"}, "HTTP/1.1", chunked, false},
      {{"content-length: 5", "transfer-encoding: gzip, Chunked"}, "HTTP/1.1", chunked, false},
      {{"Content-Length: abc", "Transfer-Encoding: chunked"}, "HTTP/1.1", chunked, false},
      {{"Content-Length: 5", "Content-Length: 6", "Transfer-Encoding: chunked"}, "HTTP/1.1", chunked, false},
      {{"Content-Length : 5", "Transfer-Encoding: chunked"}, "HTTP/1.1", chunked, false},
      {{"Transfer-Encoding: gzip"}, "HTTP/1.1", toEnd, false},
      {{"Transfer-Encoding: chunked, gzip", "Content-Length: 5"}, "HTTP/1.1", toEnd, false},
      {{"Transfer-Encoding: chunked", "Transfer-Encoding: chunked"}, "HTTP/1.1", toEnd, false},
      {{"Transfer-Encoding : chunked", "Content-Length: 5"}, "HTTP/1.1", toEnd, false},
      {{"Transfer-Encoding: chunked", " , gzip"}, "HTTP/1.1", toEnd, false},
      {{"Transfer-Encoding: chunked", "Content-Length: 5"}, "HTTP/1.0", toEnd, false},
      {{"Content-Length: abc"}, "HTTP/1.1", toEnd, false},
      {{"Content-Length : 5"}, "HTTP/1.1", toEnd, false},
      {{"Content-Length: 5", " 6"}, "HTTP/1.1", toEnd, false},
  };
  for (const auto& c : cases) {
    std::string described(c.version);
    for (const auto line : c.lines) described += " | " + std::string(line);
    EXPECT_EQ(HTTPBodyBoundary::ofRequestAsRead(c.lines, c.version), c.asRead) << described;
    const auto proxy = HTTPBodyBoundary::ofRequest(c.lines, c.version);
    EXPECT_EQ(proxy.has_value(), c.proxyLetsPass) << described;
    if (proxy) {
      EXPECT_EQ(*proxy, c.asRead) << described;
    }
  }
}

// RFC 9112 section 6.3: these answers end with their head, whatever their framing fields say; a
// reader that applied the fields would take the next answer for this one's body.
TEST(HTTPBodyBoundary, AnswersToHeadAnd1xx204And304EndWithTheirHead) {
  struct Case {
    int status;
    bool answersHeadRequest;
    HTTPBodyBoundary::Kind kind;
  };
  const Case cases[] = {
      {200, true, HTTPBodyBoundary::Kind::empty},   {404, true, HTTPBodyBoundary::Kind::empty},
      {100, false, HTTPBodyBoundary::Kind::empty},  {101, false, HTTPBodyBoundary::Kind::empty},
      {103, false, HTTPBodyBoundary::Kind::empty},  {204, false, HTTPBodyBoundary::Kind::empty},
      {304, false, HTTPBodyBoundary::Kind::empty},  {200, false, HTTPBodyBoundary::Kind::chunked},
      {205, false, HTTPBodyBoundary::Kind::chunked}, {404, false, HTTPBodyBoundary::Kind::chunked},
  };
  for (const std::string headerSection : {"Content-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\n",
                                          "Transfer-Encoding: chunked\n\n"}) {
    for (const auto& c : cases) {
      const auto boundary = HTTPBodyBoundary::ofResponse(c.status, c.answersHeadRequest, headerSection);
      EXPECT_EQ(boundary.kind(), c.kind) << c.status << (c.answersHeadRequest ? " to HEAD" : "");
      EXPECT_EQ(boundary.isComplete(), c.kind == HTTPBodyBoundary::Kind::empty) << c.status;
    }
  }
  // Header lines already cut at their line ends are read the same way.
  const std::vector<std::string_view> lines = {"Content-Length: 12", "Transfer-Encoding: chunked"};
  for (const auto& c : cases)
    EXPECT_EQ(HTTPBodyBoundary::ofResponse(c.status, c.answersHeadRequest, lines).kind(), c.kind) << c.status;
}

// Chunked is the framing only as the last coding, and only once (RFC 9112 section 6.3).
TEST(HTTPBodyBoundary, ChunkedFramesAnAnswerOnlyAsItsLastTransferCoding) {
  const std::pair<std::string, HTTPBodyBoundary::Kind> cases[] = {
      {"Transfer-Encoding: gzip, chunked\r\n\r\n", HTTPBodyBoundary::Kind::chunked},
      {"Transfer-Encoding: GZIP\r\nTransfer-Encoding: Chunked\r\n\r\n", HTTPBodyBoundary::Kind::chunked},
      {"Transfer-Encoding: chunked, gzip\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Transfer-Encoding: chunked, chunked\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Transfer-Encoding: x-chunked\r\nContent-Length: 3\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
  };
  for (const auto& [headerSection, kind] : cases)
    EXPECT_EQ(HTTPBodyBoundary::ofResponse(200, false, headerSection).kind(), kind) << headerSection;
}

}  // namespace
}  // namespace nimbra
