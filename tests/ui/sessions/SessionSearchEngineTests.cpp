#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/ui/sessions/SessionBuilder.h"
#include "ui/sessions/core/SessionProtocolFilter.h"
#include "ui/sessions/core/SessionSearchEngine.h"

namespace nimbra {
namespace {

using test::SessionBuilder;
using Location = SessionSearchMatchLocation;

constexpr std::size_t kLimit = 65536;

const std::string kRequest =
    "GET /v1/menu?lang=fr HTTP/1.1\r\nHost: api.example.test\r\nX-Trace-Token: zebra-42\r\n\r\n";
const std::string kResponse =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 28\r\n\r\n{\"name\":\"Caf\xC3\xA9 au lait\"}";

// One session of each kind the list tells apart.
struct Sessions {
  CaptureSession plainHTTP = SessionBuilder("A-http", "api.example.test", 80).captureType("http").sent(kRequest).received(kResponse).build();
  CaptureSession tlsTunnel = SessionBuilder("B-tls443", "cdn.example.test", 443).sent("\x16\x03\x01 hello").build();
  CaptureSession decrypted443 = SessionBuilder("C-dec443", "shop.example.test", 443).decrypted().sent("GET /cart HTTP/1.1\r\n\r\n").build();
  CaptureSession plaintextTypeOn8080 = SessionBuilder("D-pt8080", "dev.example.test", 8080).captureType("https-plaintext").sent("x").build();
  CaptureSession tlsOn8080 = SessionBuilder("E-tls8080", "alt.example.test", 8080).sent("\x16\x03\x01 tls").build();
  CaptureSession metadataOnly443 = SessionBuilder("F-meta", "tracker.example.test", 443).metadataOnly(517).build();

  std::vector<CaptureSession> all() const {
    return {plainHTTP, tlsTunnel, decrypted443, plaintextTypeOn8080, tlsOn8080, metadataOnly443};
  }
};

std::vector<std::string> idsOf(const std::vector<SessionSearchResult>& results) {
  std::vector<std::string> ids;
  for (const auto& result : results) ids.push_back(result.id());
  return ids;
}

// Which sessions each filter lists: the decryption flag and the capture type make "HTTPS 明文",
// otherwise the port alone decides between HTTPS (443) and HTTP (any other port), whatever the
// bytes hold. An unknown filter lists everything. Both paths, with and without a query, agree.
TEST(SessionProtocolFilter, ListsEachSessionUnderTheFiltersOfItsKind) {
  const Sessions sessions;
  const std::map<std::string, std::vector<std::string>> expected{
      {"全部", {"A-http", "B-tls443", "C-dec443", "D-pt8080", "E-tls8080", "F-meta"}},
      {"HTTP", {"A-http", "E-tls8080"}},
      {"HTTPS", {"B-tls443", "F-meta"}},
      {"HTTPS 明文", {"C-dec443", "D-pt8080"}},
      {"https 明文", {"A-http", "B-tls443", "C-dec443", "D-pt8080", "E-tls8080", "F-meta"}},
  };
  for (const auto& [filter, ids] : expected) {
    EXPECT_EQ(idsOf(filterSessionsByProtocol(sessions.all(), filter)), ids) << filter;
    // ".test" is in every display address.
    const auto output = runSessionSearch(sessions.all(), ".test", filter, kLimit, {});
    EXPECT_EQ(idsOf(output.results), ids) << filter << " with a query";
    EXPECT_EQ(output.cache.size(), ids.size()) << "one cache entry per listed session, " << filter;
  }
  for (const auto& result : filterSessionsByProtocol(sessions.all(), "全部")) EXPECT_TRUE(result.matches.empty());
}

// The page fills the previous list again; whatever it held before, the rows end as a new list's.
TEST(SessionProtocolFilter, FillingAnEarlierListGivesTheSameRowsAsANewOne) {
  const Sessions sessions;
  const auto searched = runSessionSearch(sessions.all(), ".test", "全部", kLimit, {}).results;
  ASSERT_FALSE(searched.front().matches.empty());
  for (const char* filter : {"全部", "HTTP", "HTTPS 明文"}) {
    const auto fresh = filterSessionsByProtocol(sessions.all(), filter);
    for (const auto& earlier : {std::vector<SessionSearchResult>{}, searched,
                                std::vector<SessionSearchResult>(searched.begin(), searched.begin() + 1)}) {
      std::vector<SessionSearchResult> into = earlier;
      filterSessionsByProtocol(sessions.all(), filter, into);
      ASSERT_EQ(into.size(), fresh.size()) << filter << " over " << earlier.size() << " rows";
      for (std::size_t i = 0; i < into.size(); ++i) {
        EXPECT_EQ(into[i].session, fresh[i].session);
        EXPECT_TRUE(into[i].matches.empty()) << "no match locations left over";
      }
    }
  }
}

TEST(SessionProtocolFilter, ClassifiesTheListBadge) {
  const Sessions sessions;
  EXPECT_EQ(sessionProtocolClass(sessions.decrypted443), SessionProtocolClass::httpsPlaintext);
  EXPECT_EQ(sessionProtocolClass(sessions.plaintextTypeOn8080), SessionProtocolClass::httpsPlaintext);
  EXPECT_EQ(sessionProtocolClass(sessions.tlsTunnel), SessionProtocolClass::https);
  EXPECT_EQ(sessionProtocolClass(sessions.plainHTTP), SessionProtocolClass::http);
  EXPECT_EQ(sessionProtocolClass(sessions.tlsOn8080), SessionProtocolClass::http);
}

// Where a query is found: the address, the start lines and headers of either direction, and
// bodies read as UTF-8, ignoring case and diacritics.
TEST(SessionSearch, FindsQueriesInAddressesStartLinesHeadersAndBodies) {
  const CaptureSession session = Sessions().plainHTTP;
  struct Case {
    const char* query;
    SessionSearchMatches expected;
  };
  const std::vector<Case> cases{
      {"api.example", {Location::address, Location::requestContent}},  // host and Host header
      {":80", {Location::address}},
      {"/V1/MENU", {Location::requestContent}},
      {"zebra-42", {Location::requestContent}},
      {"x-trace-token", {Location::requestContent}},
      {"200 ok", {Location::responseContent}},
      {"CAFE", {Location::responseContent}},
      {"café AU", {Location::responseContent}},
      {"  lait\n", {Location::responseContent}},
      {"http/1.1", {Location::requestContent, Location::responseContent}},
      {"missing", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionMatchLocations(session, SessionTextMatcher(c.query), kLimit), c.expected) << c.query;
  }
}

TEST(SessionSearch, SearchesPlaintextOnceDecryptedAndTransportBytesOtherwise) {
  const CaptureSession decrypted = SessionBuilder("P", "shop.example.test", 443)
                                       .sent("CONNECT-tunnel-bytes")
                                       .decrypted()
                                       .sent("GET /secret-path HTTP/1.1\r\n\r\n")
                                       .build();
  EXPECT_EQ(sessionMatchLocations(decrypted, SessionTextMatcher("secret-path"), kLimit),
            SessionSearchMatches{Location::requestContent});
  EXPECT_TRUE(sessionMatchLocations(decrypted, SessionTextMatcher("tunnel-bytes"), kLimit).empty());
  const CaptureSession transport = SessionBuilder("T", "cdn.example.test", 443).sent("only-transport").build();
  EXPECT_EQ(sessionMatchLocations(transport, SessionTextMatcher("ONLY-TRANSPORT"), kLimit),
            SessionSearchMatches{Location::requestContent});
}

TEST(SessionSearch, SearchesIPv6AddressesInBracketsAndHostsWithoutAPort) {
  const CaptureSession ipv6 = SessionBuilder("6", "::1", 8080).build();
  EXPECT_EQ(ipv6.displayAddress(), "[::1]:8080");
  EXPECT_EQ(sessionMatchLocations(ipv6, SessionTextMatcher("[::1]:8080"), kLimit), SessionSearchMatches{Location::address});
  const CaptureSession portless = SessionBuilder("0", "portless.example.test", 0).build();
  EXPECT_EQ(sessionMatchLocations(portless, SessionTextMatcher("test:"), kLimit), SessionSearchMatches{});
}

// Only the first 64 KiB of each direction are searched. A character cut by that limit reads as
// U+FFFD and hides neither the matches before it nor matches elsewhere.
TEST(SessionSearch, LooksAtTheFirst64KiBOfEachDirectionAndSurvivesACharacterCutThere) {
  std::string body = "HTTP/1.1 200 OK\r\n\r\nneedle-at-start ";
  body += std::string(kLimit - 1 - body.size(), 'a');
  body += "\xE4\xB8\xAD";  // 中: its first byte is the last byte searched
  body += "needle-after-cut";
  const CaptureSession session = SessionBuilder("cut", "big.example.test", 80).received(body).build();
  ASSERT_GT(session.transportResponseData.size(), kLimit);
  EXPECT_EQ(sessionMatchLocations(session, SessionTextMatcher("NEEDLE-AT-START"), kLimit),
            SessionSearchMatches{Location::responseContent});
  EXPECT_TRUE(sessionMatchLocations(session, SessionTextMatcher("needle-after-cut"), kLimit).empty());
  EXPECT_TRUE(sessionMatchLocations(session, SessionTextMatcher("中"), kLimit).empty());
  EXPECT_EQ(sessionMatchLocations(session, SessionTextMatcher("aaa\xEF\xBF\xBD"), kLimit),
            SessionSearchMatches{Location::responseContent})
      << "the cut character reads as U+FFFD";
  EXPECT_EQ(sessionMatchLocations(session, SessionTextMatcher("中needle"), kLimit + 16),
            SessionSearchMatches{Location::responseContent})
      << "with room for it, the character is whole";
}

TEST(SessionSearch, KeepsInputOrderAndHandsBackEachMatchLocation) {
  const Sessions sessions;
  const auto output = runSessionSearch(sessions.all(), "example.test:443", "全部", kLimit, {});
  EXPECT_FALSE(output.wasCancelled);
  EXPECT_EQ(idsOf(output.results), (std::vector<std::string>{"B-tls443", "C-dec443", "F-meta"}));
  for (const auto& result : output.results) EXPECT_EQ(result.matches, SessionSearchMatches{Location::address});
}

TEST(SessionSearch, AnEmptyListGivesNothingAndIsNotCancelled) {
  const auto output = runSessionSearch({}, "anything", "全部", kLimit, {});
  EXPECT_TRUE(output.results.empty());
  EXPECT_TRUE(output.cache.empty());
  EXPECT_FALSE(output.wasCancelled);
}

// The cache is trusted for unchanged sessions under the same query: a planted entry shows up in
// the results, which proves the session was not searched again. A session with one more event
// has a new key and is searched afresh; entries of other queries and vanished sessions go.
TEST(SessionSearch, ReusesCachedLocationsOfUnchangedSessionsOnly) {
  const Sessions sessions;
  auto list = sessions.all();
  const auto first = runSessionSearch(list, "zebra", "全部", kLimit, {});
  ASSERT_EQ(idsOf(first.results), std::vector<std::string>{"A-http"});
  ASSERT_EQ(first.cache.size(), list.size());

  SessionSearchMatchCache planted = first.cache;
  planted[SessionSearchCacheKey::make("zebra", sessions.tlsTunnel)] = SessionSearchMatches{Location::responseContent};
  planted[SessionSearchCacheKey::make("other query", sessions.plainHTTP)] = SessionSearchMatches{Location::address};
  const auto second = runSessionSearch(list, "zebra", "全部", kLimit, planted);
  EXPECT_EQ(idsOf(second.results), (std::vector<std::string>{"A-http", "B-tls443"}));
  EXPECT_EQ(second.cache.size(), list.size()) << "the other query's entry fell away";

  // B gains an event: its key changes, so the planted answer is no longer used.
  CaptureSession grown = sessions.tlsTunnel;
  CaptureEvent more;
  more.direction = "inbound";
  more.timestamp = 1'790'000'100;
  more.length = 4;
  grown.applyEvent(more, std::span<const std::uint8_t>());
  list[1] = grown;
  list.pop_back();  // F leaves the list
  const auto third = runSessionSearch(list, "zebra", "全部", kLimit, second.cache);
  EXPECT_EQ(idsOf(third.results), std::vector<std::string>{"A-http"});
  EXPECT_EQ(third.cache.size(), list.size());
  EXPECT_EQ(third.cache.count(SessionSearchCacheKey::make("zebra", sessions.tlsTunnel)), 0u);
  EXPECT_EQ(third.cache.count(SessionSearchCacheKey::make("zebra", sessions.metadataOnly443)), 0u);
}

TEST(SessionSearch, AStopBeforeThePassGivesACancelledEmptyOutput) {
  std::vector<CaptureSession> many;
  for (int i = 0; i < 40; ++i) many.push_back(SessionBuilder("S" + std::to_string(i), "h.example.test", 80).build());
  std::stop_source stop;
  stop.request_stop();
  const auto output = runSessionSearch(many, "example", "全部", kLimit, {}, stop.get_token());
  EXPECT_TRUE(output.wasCancelled);
  EXPECT_TRUE(output.results.empty());
  EXPECT_TRUE(output.cache.empty());
}

}  // namespace
}  // namespace nimbra
