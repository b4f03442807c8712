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
    EXPECT_EQ(endFoundByteByByte(stream, findRequestHeadEnd, 3), expected(c.endsRequest)) << c.head;
    EXPECT_EQ(endFoundByteByByte(stream, findResponseHeadEnd, 2), expected(c.endsAnswer)) << c.head;
  }
}

}  // namespace
}  // namespace nimbra
