#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "http_framing/HTTPHeadAssembler.h"

namespace nimbra {
namespace {

using Outcome = HTTPHeadAssembler::Outcome;

struct Assembled {
  Outcome outcome = Outcome::incomplete;
  std::string head;
  std::string rest;  // what followed the head in the read that completed it, and after
};

// A stream fed to one assembler in reads of `piece` bytes, as a connection reads it.
Assembled assemble(std::size_t limit, std::string_view stream, std::size_t piece) {
  HTTPHeadAssembler assembler(limit);
  Assembled result;
  for (std::size_t at = 0; at < stream.size() && result.outcome == Outcome::incomplete; at += piece) {
    std::string_view bytes = stream.substr(at, piece);
    std::string_view head;
    result.outcome = assembler.take(bytes, head);
    if (result.outcome == Outcome::complete) {
      result.head = head;
      result.rest = std::string(bytes) + std::string(stream.substr(std::min(stream.size(), at + piece)));
    }
  }
  return result;
}

// However the reads cut a stream, the head ends at the same byte and the same bytes follow it;
// line ends before it are no part of it.
TEST(HTTPHeadAssembler, EndsEachHeadAtTheSameByteWhateverTheReads) {
  const struct {
    std::string before;
    std::string head;
    bool completes;
  } cases[] = {
      {"", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"", "GET / HTTP/1.1\nHost: a\n\n", true},
      {"\r\n\r\n", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"\n", "GET / HTTP/1.1\nHost: a\n\n", true},
      {"", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", true},
      {"", "HTTP/1.0 200 OK\nContent-Length: 2\n\n", true},
      {"", "HTTP/1.0 200 OK\r\nA: b\n\r\n", true},
      {"", "HTTP/1.1 200 OK\r\rA: b\r\r", false},
  };
  for (const auto& c : cases) {
    const std::string stream = c.before + c.head + "ok\r\n\r\nNEXT";
    for (const std::size_t piece : {1, 2, 3, 7, 4096}) {
      const Assembled assembled = assemble(1024, stream, piece);
      if (!c.completes) {
        // The empty line after the body ends the head instead.
        EXPECT_EQ(assembled.head, c.head + "ok\r\n\r\n") << c.head << " in pieces of " << piece;
        continue;
      }
      EXPECT_EQ(assembled.outcome, Outcome::complete) << c.head << " in pieces of " << piece;
      EXPECT_EQ(assembled.head, c.head) << c.head << " in pieces of " << piece;
      EXPECT_EQ(assembled.rest, "ok\r\n\r\nNEXT") << c.head << " in pieces of " << piece;
    }
  }
}

// The limit holds however the bytes come: a head of exactly the limit may still end with the next
// byte; one more byte without an end is too long.
TEST(HTTPHeadAssembler, MoreThanTheLimitWithoutAnEndIsTooLong) {
  constexpr std::size_t kLimit = 64;
  for (const std::size_t piece : {1, 5, 64, 65, 1000}) {
    EXPECT_EQ(assemble(kLimit, std::string(kLimit, 'x'), piece).outcome, Outcome::incomplete) << piece;
    EXPECT_EQ(assemble(kLimit, std::string(kLimit + 1, 'x'), piece).outcome, Outcome::tooLong) << piece;
    const std::string atTheLimit = std::string(kLimit - 3, 'x') + "\r\n\r\n";  // its end is the byte past the limit
    EXPECT_EQ(assemble(kLimit, atTheLimit, piece).head, atTheLimit) << piece;
    // Line ends before a head count too: a stream of them alone cannot go on for ever.
    EXPECT_EQ(assemble(kLimit, std::string(kLimit, '\n'), piece).outcome, Outcome::incomplete) << piece;
    EXPECT_EQ(assemble(kLimit, std::string(kLimit + 1, '\n'), piece).outcome, Outcome::tooLong) << piece;
    EXPECT_EQ(assemble(kLimit, std::string(kLimit / 2, '\n') + std::string(kLimit / 2 + 1, 'x'), piece).outcome,
              Outcome::tooLong)
        << piece;
  }
  // Once too long, it stays so and takes nothing more.
  HTTPHeadAssembler assembler(kLimit);
  const std::string flood(kLimit + 10, 'x');
  std::string_view bytes = flood;
  std::string_view head;
  EXPECT_EQ(assembler.take(bytes, head), Outcome::tooLong);
  EXPECT_EQ(assembler.size(), kLimit + 1);
  std::string_view more = "\n\n";
  EXPECT_EQ(assembler.take(more, head), Outcome::tooLong);
}

// After `release`, the next head is assembled afresh from what follows.
TEST(HTTPHeadAssembler, TakesOneHeadAfterAnother) {
  HTTPHeadAssembler assembler(1024);
  std::string_view head;
  std::string_view bytes = "HTTP/1.1 100 Continue\r\n";
  EXPECT_EQ(assembler.take(bytes, head), Outcome::incomplete);
  EXPECT_TRUE(bytes.empty());
  bytes = "\r\nHTTP/1.1 200 OK\r\n\r\nbody";
  ASSERT_EQ(assembler.take(bytes, head), Outcome::complete);
  EXPECT_EQ(head, "HTTP/1.1 100 Continue\r\n\r\n");
  assembler.release();
  EXPECT_TRUE(assembler.isEmpty());
  ASSERT_EQ(assembler.take(bytes, head), Outcome::complete);
  EXPECT_EQ(head, "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(bytes, "body");
}

}  // namespace
}  // namespace nimbra
