#include <gtest/gtest.h>

#include <string>

#include "engine/HTTPBodyBoundary.h"

namespace nimbra {
namespace {

using namespace std::string_literals;

struct Outcome {
  std::size_t bodyBytes = 0;
  bool complete = false;
  bool malformed = false;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "{body " << o.bodyBytes << (o.complete ? ", complete" : "") << (o.malformed ? ", malformed" : "") << "}";
}

// Feeds `stream` in pieces of `piece` bytes, as reads would deliver it, until the body ends.
Outcome feed(HTTPBodyBoundary boundary, std::string_view stream, std::size_t piece) {
  Outcome outcome;
  while (!stream.empty()) {
    const std::string_view part = stream.substr(0, piece);
    const std::size_t taken = boundary.consume(part);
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
  };
  const Case cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", true, false},
      {"5;name=\"v\"\r\nhello\r\n0\r\n\r\n", true, false},
      {"A\r\n0123456789\r\n6\r\n\r\n0\r\n\r\r\n0\r\n\r\n", true, false},  // chunk data is opaque
      {"3\r\nabc\r\n0\r\nX-Checksum: 1\r\nX-Other: 2\r\n\r\n", true, false},
      {"3\nabc\n0\n\n", true, false},  // bare line feeds, as lenient peers send them
      {"3 ; ext\r\nabc\r\n0\r\n\r\n", true, false},
      {"0\r\n\r\n", true, false},
      {"5\r\nhel", false, false},  // not there yet
      {"x\r\n", false, true},
      {"\r\n", false, true},
      {"5z\r\nhello\r\n0\r\n\r\n", false, true},
      {"5\r\nhelloX\r\n0\r\n\r\n", false, true},
      {"1000000000000000\r\n", false, true},  // 2^60: beyond any body
      {"5;" + std::string(5000, 'e') + "\r\n", false, true},
      {"0\r\nX: " + std::string(70000, 't') + "\r\n\r\n", false, true},
  };
  for (const auto& c : cases) {
    const std::string stream = c.body + (c.complete ? "NEXT" : "");
    const std::size_t bodyBytes = c.complete ? c.body.size() : 0;
    const Outcome whole = feed(HTTPBodyBoundary::chunkedBody(), stream, stream.size());
    EXPECT_EQ(whole.complete, c.complete) << c.body;
    EXPECT_EQ(whole.malformed, c.malformed) << c.body;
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
  EXPECT_EQ(feed(HTTPBodyBoundary::ofLength(3), "abcNEXT", 2), (Outcome{3, true, false}));
  EXPECT_EQ(feed(HTTPBodyBoundary::ofLength(0), "NEXT", 4), (Outcome{0, true, false}));
  EXPECT_EQ(feed(HTTPBodyBoundary::none(), "NEXT", 4), (Outcome{0, true, false}));
  EXPECT_EQ(feed(HTTPBodyBoundary::ofLength(10), "abc", 1), (Outcome{3, false, false}));
  EXPECT_EQ(feed(HTTPBodyBoundary::toEndOfStream(), "all of it", 4), (Outcome{9, false, false}));
}

TEST(HTTPBodyBoundary, AnswersWithoutReadableFramingRunToTheEndOfTheStream) {
  struct Case {
    std::string headerSection;
    HTTPBodyBoundary::Kind kind;
  };
  const Case cases[] = {
      {"Content-Length: 12\r\n\r\n", HTTPBodyBoundary::Kind::length},
      {"Transfer-Encoding: chunked\r\n\r\n", HTTPBodyBoundary::Kind::chunked},
      // A transfer coding overrides a length.
      {"Content-Length: 12\nTransfer-Encoding: chunked\n\n", HTTPBodyBoundary::Kind::chunked},
      {"Transfer-Encoding: gzip\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Content-Length: 1\r\nContent-Length: 2\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Content-Length: abc\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"Content-Type: text/plain\r\n\r\n", HTTPBodyBoundary::Kind::untilClose},
      {"\r\n", HTTPBodyBoundary::Kind::untilClose},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPBodyBoundary::ofResponse(c.headerSection).kind(), c.kind) << c.headerSection;
  EXPECT_EQ(HTTPBodyBoundary::ofResponse("content-length: 12\r\n\r\n"), HTTPBodyBoundary::ofLength(12));
}

}  // namespace
}  // namespace nimbra
