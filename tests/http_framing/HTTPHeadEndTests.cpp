#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "http_framing/HTTPHeadEnd.h"

namespace nimbra {
namespace {

using FindEnd = std::optional<std::size_t> (*)(std::string_view, std::size_t);

// The end found as the bytes arrive one at a time, each search resumed `overlap` bytes before
// the end of what the previous one had seen, as the proxy searches.
std::optional<std::size_t> endFoundByteByByte(std::string_view stream, FindEnd find, std::size_t overlap) {
  for (std::size_t seen = 1; seen <= stream.size(); ++seen) {
    const std::size_t before = seen - 1;
    if (const auto end = find(stream.substr(0, seen), before > overlap ? before - overlap : 0)) return end;
  }
  return std::nullopt;
}

TEST(HTTPHeadEnd, RequestHeadsEndAtCRLFCRLFAndAnswerHeadsAlsoAtBareLineFeeds) {
  struct Case {
    std::string head;  // "NEXT" follows it in the stream
    bool endsRequest;
    bool endsAnswer;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", true, true},
      {"HTTP/1.1 200 OK\nA: b\n\n", false, true},
      {"HTTP/1.1 200 OK\r\nA: b\n\r\n", false, true},
      {"HTTP/1.1 204 No Content\n\n", false, true},
      {"HTTP/1.1 200 OK\r\rA: b\r\r", false, false},  // a lone CR ends no line
      {"HTTP/1.1 204 No Content\r\n", false, false},
  };
  for (const auto& c : cases) {
    const std::string stream = c.head + "NEXT";
    const auto expected = [&](bool ends) { return ends ? std::optional(c.head.size()) : std::nullopt; };
    EXPECT_EQ(findRequestHeadEnd(stream), expected(c.endsRequest)) << c.head;
    EXPECT_EQ(findResponseHeadEnd(stream), expected(c.endsAnswer)) << c.head;
    EXPECT_EQ(endFoundByteByByte(stream, findRequestHeadEnd, kRequestHeadEndOverlap), expected(c.endsRequest)) << c.head;
    EXPECT_EQ(endFoundByteByByte(stream, findResponseHeadEnd, kResponseHeadEndOverlap), expected(c.endsAnswer)) << c.head;
  }
}

// A search finds an end only when it starts no later than the end's empty line: each overlap is
// exactly as far back as a resumed search has to start, and no further.
TEST(HTTPHeadEnd, ASearchFindsOnlyEndsThatBeginWhereItStarts) {
  const struct {
    FindEnd find;
    std::string head;
    std::size_t overlap;
  } cases[] = {
      {findRequestHeadEnd, "GET / HTTP/1.1\r\nHost: a\r\n\r\n", kRequestHeadEndOverlap},
      {findResponseHeadEnd, "HTTP/1.1 200 OK\r\nA: b\n\r\n", kResponseHeadEndOverlap},
      {findResponseHeadEnd, "HTTP/1.1 200 OK\nA: b\n\n", kResponseHeadEndOverlap - 1},
  };
  for (const auto& c : cases) {
    const std::string stream = c.head + "body";
    const std::size_t end = c.head.size();
    // The empty line begins `overlap` bytes before the last byte searched when it is cut there.
    const std::size_t emptyLine = end - c.overlap - 1;
    EXPECT_EQ(c.find(stream, emptyLine), end) << c.head;
    EXPECT_EQ(c.find(stream, resumedHeadEndSearch(end - 1, c.overlap)), end) << c.head;
    EXPECT_EQ(c.find(stream, emptyLine + 1), std::nullopt) << c.head;
  }
}

}  // namespace
}  // namespace nimbra
