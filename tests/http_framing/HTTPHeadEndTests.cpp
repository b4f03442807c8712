#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_framing/HTTPHeadEnd.h"

namespace nimbra {
namespace {

// The end found as the bytes arrive one at a time, each search resumed where the previous one
// stopped, as the proxy searches.
std::optional<std::size_t> endFoundByteByByte(std::string_view stream) {
  for (std::size_t seen = 1; seen <= stream.size(); ++seen) {
    if (const auto end = findHeadEnd(stream.substr(0, seen), resumedHeadEndSearch(seen - 1))) return end;
  }
  return std::nullopt;
}

// Requests and answers end alike: at an empty line, each line ending at LF with or without a CR
// before it, as RFC 9112 lets a recipient read them. A CR alone ends nothing.
TEST(HTTPHeadEnd, HeadsEndAtAnEmptyLineOfCRLFOrBareLF) {
  const struct {
    std::string head;  // "NEXT" follows it in the stream
    bool ends;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"GET / HTTP/1.1\nHost: a\n\n", true},
      {"GET / HTTP/1.1\r\nHost: a\n\r\n", true},
      {"GET / HTTP/1.1\nHost: a\r\n\n", true},
      {"HTTP/1.1 204 No Content\n\n", true},
      {"HTTP/1.1 200 OK\r\rA: b\r\r", false},  // a lone CR ends no line
      {"HTTP/1.1 204 No Content\r\n", false},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", false},
  };
  for (const auto& c : cases) {
    const std::string stream = c.head + "NEXT";
    const auto expected = c.ends ? std::optional(c.head.size()) : std::nullopt;
    EXPECT_EQ(findHeadEnd(stream), expected) << c.head;
    EXPECT_EQ(endFoundByteByByte(stream), expected) << c.head;
  }
}

// A search finds an end only when it starts no later than the end's empty line: the overlap is
// exactly as far back as a resumed search has to start, and no further.
TEST(HTTPHeadEnd, ASearchFindsOnlyEndsThatBeginWhereItStarts) {
  const struct {
    std::string head;
    std::size_t emptyLineLength;  // with the LF that ends the line before it
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 3},
      {"HTTP/1.1 200 OK\r\nA: b\n\r\n", 3},
      {"HTTP/1.1 200 OK\nA: b\n\n", 2},
  };
  for (const auto& c : cases) {
    const std::string stream = c.head + "body";
    const std::size_t end = c.head.size();
    const std::size_t emptyLine = end - c.emptyLineLength;
    EXPECT_EQ(findHeadEnd(stream, emptyLine), end) << c.head;
    EXPECT_EQ(findHeadEnd(stream, resumedHeadEndSearch(end - 1)), end) << c.head;
    EXPECT_EQ(findHeadEnd(stream, emptyLine + 1), std::nullopt) << c.head;
  }
}

// Lines come without their line ends whichever they used; a CR that ends no line stays in its
// line (where the proxy finds it and refuses the head), and empty lines are left out.
TEST(HTTPHeadEnd, LinesAreCutAtLFWithTheirCR) {
  const struct {
    std::string head;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", {"GET / HTTP/1.1", "Host: a"}},
      {"GET / HTTP/1.1\nHost: a\n\n", {"GET / HTTP/1.1", "Host: a"}},
      {"\r\nGET / HTTP/1.1\nX: a\rb\r\n\r\n", {"GET / HTTP/1.1", "X: a\rb"}},
      {"GET / HTTP/1.1\r\nHost: a", {"GET / HTTP/1.1", "Host: a"}},
      {"X: caf\xe9\r\n\r\n", {"X: caf\xe9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(headLines(c.head), c.lines) << c.head;
  EXPECT_EQ(leadingLineEndBytes("\r\n\n\rGET"), 4u);
  EXPECT_EQ(leadingLineEndBytes("\r\n"), 2u);
  EXPECT_EQ(leadingLineEndBytes("GET\r\n"), 0u);
}

}  // namespace
}  // namespace nimbra
