#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "records/http/HTTPRecordHashing.h"
#include "records/http/HTTPStreamParser.h"
#include "records/http/HTTPText.h"

namespace nimbra {
namespace {

// One message as a line: start line, body, "complete"/"partial", and "cut" when the source was
// truncated.
std::string describe(const std::optional<NimbraHTTPMessage>& message) {
  if (!message) return "-";
  std::string out = message->startLine + " | " + std::string(asText(message->body)) + " | " +
                    (message->bodyIsComplete ? "complete" : "partial");
  if (message->sourceWasTruncated) out += " | cut";
  return out;
}

std::vector<std::string> describe(const std::vector<NimbraHTTPTransaction>& transactions) {
  std::vector<std::string> out;
  for (const auto& t : transactions) out.push_back(describe(t.request) + "  <->  " + describe(t.response));
  return out;
}

struct StreamPairCase {
  const char* name;
  std::string request;
  std::string response;
  bool truncated;
  std::vector<std::string> expected;
};

const std::string kGet = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";

TEST(HTTPStreamParser, StreamPairsBecomeTransactions) {
  const std::vector<StreamPairCase> cases = {
      {"two empty streams", "", "", false, {}},
      {"content length on both sides",
       "POST /f HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
       false,
       {"POST /f HTTP/1.1 | abc | complete  <->  HTTP/1.1 200 OK | hello | complete"}},
      {"two requests without a response", kGet + kGet, "", false,
       {"GET / HTTP/1.1 |  | complete  <->  -", "GET / HTTP/1.1 |  | complete  <->  -"}},
      {"keep-alive: two transactions paired in order",
       kGet + "GET /b HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nAHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nBB",
       false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | A | complete",
        "GET /b HTTP/1.1 |  | complete  <->  HTTP/1.1 404 Not Found | BB | complete"}},
      {"chunked with extension and trailer, Content-Length ignored",
       kGet,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: GZIP, Chunked\r\nContent-Length: 1\r\n\r\n"
       "4;name=v\r\nWiki\r\n5\r\npedia\r\n0\r\nExpires: never\r\n\r\n",
       false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | Wikipedia | complete"}},
      {"chunked cut inside a chunk keeps what arrived and stops",
       kGet + kGet, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\nabc", false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | abc | partial",
        "GET / HTTP/1.1 |  | complete  <->  -"}},
      {"chunk size with minus sign, not hex, or empty ends decoding",
       "", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n-1\r\n", false,
       {"-  <->  HTTP/1.1 200 OK | ab | partial"}},
      {"chunk data not followed by CRLF is partial",
       "", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXX0\r\n\r\n", false,
       {"-  <->  HTTP/1.1 200 OK | ab | partial"}},
      {"close-delimited response takes the rest and is never complete",
       kGet, "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall the rest\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.0 200 OK | all the rest\r\n\r\nHTTP/1.1 200 OK\r\n\r\n | partial"}},
      {"an answer to HEAD has no body whatever its length says",
       "HEAD / HTTP/1.1\r\n\r\n" + kGet, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       false,
       {"HEAD / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK |  | complete",
        "GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | ok | complete"}},
      // Read as any answer, a HEAD answer's length would swallow the next answers whole or end
      // inside one, and every answer after it would be lost or paired with the wrong request.
      {"HEAD answers whose length would end inside or right after the next answer",
       "HEAD /big HTTP/1.1\r\n\r\nGET /a HTTP/1.1\r\n\r\nHEAD /exact HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nalpha"
       "HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbeta",
       false,
       {"HEAD /big HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK |  | complete",
        "GET /a HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | alpha | complete",
        "HEAD /exact HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK |  | complete",
        "GET /b HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | beta | complete"}},
      {"204 and 304 have no body whatever their length says, and parsing goes on",
       kGet + kGet + kGet + kGet,
       "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nHTTP/1.1 304 Not Modified\r\nContent-Length: 20\r\n\r\n"
       "HTTP/1.1 304 Not Modified\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 204 No Content |  | complete",
        "GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 304 Not Modified |  | complete",
        "GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 304 Not Modified |  | complete",
        "GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | ok | complete"}},
      {"an interim 100 belongs to the request whose final answer follows",
       "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi" + kGet,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
       "HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nx",
       false,
       {"POST / HTTP/1.1 | hi | complete  <->  HTTP/1.1 200 OK |  | complete",
        "GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 404 Not Found | x | complete"}},
      {"several interim answers, 103 Early Hints among them, before one final answer",
       kGet, "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"
             "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage",
       false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | page | complete"}},
      {"an interim answer with nothing after it leaves its request unanswered",
       kGet, "HTTP/1.1 100 Continue\r\n\r\n", false, {"GET / HTTP/1.1 |  | complete  <->  -"}},
      // Neither stream holds HTTP after the switch, even where the new protocol's bytes look like it.
      {"a 101 ends the list with the exchange that switched",
       "GET /chat HTTP/1.1\r\nUpgrade: text-chat\r\nConnection: Upgrade\r\n\r\n" + kGet,
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: text-chat\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
       false,
       {"GET /chat HTTP/1.1 |  | complete  <->  HTTP/1.1 101 Switching Protocols |  | complete"}},
      {"answer heads with bare line feeds are read as the client read them",
       kGet + kGet,
       "HTTP/1.1 200 OK\nContent-Length: 2\n\nok\nHTTP/1.0 404 Not Found\r\nContent-Length: 1\n\r\nx",
       false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | ok | complete",
        "GET / HTTP/1.1 |  | complete  <->  HTTP/1.0 404 Not Found | x | complete"}},
      // The proxy reads a request's lines at bare line feeds too, and skips line ends between
      // requests: the reader frames them alike.
      {"request heads with bare line feeds are read as the proxy read them",
       "POST /f HTTP/1.1\nHost: a\nContent-Length: 3\n\nabc\n\r\nGET /b HTTP/1.1\r\nHost: a\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nAHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nB", false,
       {"POST /f HTTP/1.1 | abc | complete  <->  HTTP/1.1 200 OK | A | complete",
        "GET /b HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | B | complete"}},
      {"chunked only as the last transfer coding; otherwise the body runs to the end",
       kGet, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n2\r\nab\r\n0\r\n\r\n", false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | 2\r\nab\r\n0\r\n\r\n | partial"}},
      {"chunked framing with bare line feeds",
       kGet, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\nab\n0\n\nHTTP/1.1 200 OK\r\n\r\n", false,
       {"GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | ab | complete",
        "-  <->  HTTP/1.1 200 OK |  | partial"}},
      {"body shorter than Content-Length is partial and stops the stream",
       "PUT / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd", "", true, {"PUT / HTTP/1.1 | abcd | partial | cut  <->  -"}},
      // Framing the proxy refuses (and an origin answers with 400 and a close) leaves the end of
      // the body unknown, as it does for an answer.
      {"negative Content-Length: the body runs to the end",
       "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\nabc", "", false, {"POST / HTTP/1.1 | abc | partial  <->  -"}},
      {"unreadable Content-Length: the body runs to the end",
       "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n" + kGet, "", false,
       {"POST / HTTP/1.1 | " + kGet + " | partial  <->  -"}},
      // Inside a decrypted connection such requests reach the origin as sent, and it reads them
      // by their chunks (RFC 9112 section 6.3); so does the next message on either stream.
      {"requests and answers with both a length and chunked coding are read by their chunks",
       "POST /a HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
       "POST /b HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 100\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
       "PUT /c HTTP/1.1\r\nContent-Length: 1x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n" + kGet,
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"
       "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"
       "4\r\ndone\r\n0\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nc\r\n0\r\n\r\n"
       "HTTP/1.1 204 No Content\r\n\r\n",
       false,
       {"POST /a HTTP/1.1 | hello | complete  <->  HTTP/1.1 200 OK | ok | complete",
        "POST /b HTTP/1.1 | abc | complete  <->  HTTP/1.1 201 Created | done | complete",
        "PUT /c HTTP/1.1 | hi | complete  <->  HTTP/1.1 200 OK | c | complete",
        "GET / HTTP/1.1 |  | complete  <->  HTTP/1.1 204 No Content |  | complete"}},
      {"a transfer coding in an HTTP/1.0 request: the body runs to the end, whatever its length says",
       "POST / HTTP/1.0\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + kGet, "", false,
       {"POST / HTTP/1.0 | 0\r\n\r\n" + kGet + " | partial  <->  -"}},
      {"a length beside a transfer coding that cannot be read: the body runs to the end",
       "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n" + kGet, "", false,
       {"POST / HTTP/1.1 | 0\r\n\r\n" + kGet + " | partial  <->  -"}},
      {"head without its blank line yields nothing", "GET / HTTP/1.1\r\nHost: a\r\n", "HTTP/1.1 200 OK\r\n", false, {}},
      {"blank lines before a message are skipped", "\r\n\r\n" + kGet, "", false, {"GET / HTTP/1.1 |  | complete  <->  -"}},
      {"garbage: TLS bytes, HTTP/2, lowercase method, two-piece request line",
       std::string("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10), "HTTP/2 200\r\n\r\n", false, {}},
      {"lowercase method", "get / HTTP/1.1\r\n\r\n", "", false, {}},
      {"method and target only", "GET /\r\n\r\n", "", false, {}},
      {"parsing stops at the first message that fails the start-line test",
       kGet + "NOT HTTP\r\n\r\n" + kGet, "", false, {"GET / HTTP/1.1 |  | complete  <->  -"}},
      {"truncation flag reaches every message of both directions",
       kGet, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true,
       {"GET / HTTP/1.1 |  | complete | cut  <->  HTTP/1.1 200 OK |  | complete | cut"}},
  };
  for (const auto& c : cases) {
    const auto transactions = parseHTTPTransactions(asBytes(c.request), asBytes(c.response), c.truncated);
    EXPECT_EQ(describe(transactions), c.expected) << c.name;
  }
}

// What the proxy records of a tunnel: the CONNECT head (at most 512 bytes of it), then the bytes
// that passed the tunnel. Its own "200 Connection Established" is not among them.
TEST(HTTPStreamParser, AConnectOpeningTheRequestStreamHasNoRecordedAnswer) {
  const std::string connect = "CONNECT 127.0.0.1:8080 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
  const std::string getA = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string getB = "GET /b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string okA = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nalpha";
  const std::string missingB = "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing";
  // A CONNECT head of `length` bytes as the record keeps it: cut after 512.
  const auto recordedConnect = [](std::size_t length) {
    const std::string start = "CONNECT 127.0.0.1:8080 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Pad: ";
    const std::string head = start + std::string(length - start.size() - 4, 'p') + "\r\n\r\n";
    return head.substr(0, 512);
  };
  const std::string connectLine = "CONNECT 127.0.0.1:8080 HTTP/1.1 |  | complete  <->  -";
  const std::string aLine = "GET /a HTTP/1.1 |  | complete  <->  HTTP/1.1 200 OK | alpha | complete";
  const std::string bLine = "GET /b HTTP/1.1 |  | complete  <->  HTTP/1.1 404 Not Found | missing | complete";
  const std::vector<StreamPairCase> cases = {
      {"plain HTTP through the tunnel: each request with its own response", connect + getA + getB, okA + missingB,
       false, {connectLine, aLine, bLine}},
      {"TLS through the tunnel: the CONNECT alone", connect + std::string("\x16\x03\x01\x00\x05hello", 10),
       std::string("\x16\x03\x03\x00\x02hi", 7), false, {connectLine}},
      {"more responses than tunnelled requests", connect + getA, okA + missingB, false,
       {connectLine, aLine, "-  <->  HTTP/1.1 404 Not Found | missing | complete"}},
      {"a head longer than the record: the tunnel's requests start right after the cut", recordedConnect(900) + getA + getB,
       okA + missingB, false, {connectLine, aLine, bLine}},
      {"the cut falls inside the blank line that ends the head", recordedConnect(514) + getA + getB, okA + missingB,
       false, {connectLine, aLine, bLine}},
      {"a head of exactly 512 bytes is whole", recordedConnect(512) + getA, okA, false, {connectLine, aLine}},
  };
  for (const auto& c : cases) {
    const auto transactions = parseHTTPTransactions(asBytes(c.request), asBytes(c.response), c.truncated);
    EXPECT_EQ(describe(transactions), c.expected) << c.name;
  }

  // The cut head keeps the header lines it holds; the one the cut went through keeps what arrived.
  const std::string cut = recordedConnect(900);
  const auto transactions = parseHTTPTransactions(asBytes(cut + getA), asBytes(okA), false);
  ASSERT_FALSE(transactions.empty());
  const auto& headers = transactions[0].request->headers;
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0], (NimbraHTTPHeader{"Host", "127.0.0.1:8080"}));
  EXPECT_EQ(headers[1].value, std::string(512 - cut.find("X-Pad: ") - 7, 'p'));
}

TEST(HTTPStreamParser, HeaderLinesAreTrimmedKeptInOrderAndRepeated) {
  const std::string head =
      "GET / HTTP/1.1\r\nHost:example.com:8080\r\n  X-A  :  one \r\nno colon here\r\n: empty name\r\n"
      "X-A: two\r\nX-Nbsp:\xA0v\xA0\r\n\r\n";
  const auto messages = parseHTTPMessages(asBytes(head), NimbraHTTPMessage::Kind::request, false);
  ASSERT_EQ(messages.size(), 1u);
  const std::vector<NimbraHTTPHeader> expected = {
      {"Host", "example.com:8080"}, {"X-A", "one"}, {"X-A", "two"}, {"X-Nbsp", "v"}};
  EXPECT_EQ(messages[0].headers, expected);
  EXPECT_EQ(firstHeaderValue("x-a", messages[0].headers), "one");
  EXPECT_EQ(firstHeaderValue("missing", messages[0].headers), std::nullopt);
}

TEST(HTTPStreamParser, HeadIsReadAsLatin1) {
  for (const std::string lineEnd : {"\r\n", "\n"}) {
    const std::string head = "GET / HTTP/1.1" + lineEnd + "X-Name: caf\xE9" + lineEnd + lineEnd;
    const auto messages = parseHTTPMessages(asBytes(head), NimbraHTTPMessage::Kind::request, false);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].headers.size(), 1u);
    EXPECT_EQ(messages[0].headers[0].value, "caf\xC3\xA9");
  }
}

TEST(HTTPStreamParser, StartLineTests) {
  using K = NimbraHTTPMessage::Kind;
  EXPECT_TRUE(isHTTPStartLine("GET  /a   HTTP/1.1", K::request));
  EXPECT_TRUE(isHTTPStartLine("M-SEARCH * HTTP/1.1", K::request));
  EXPECT_TRUE(isHTTPStartLine("\xC3\x89T\xC3\x89 / HTTP/1.0", K::request));  // uppercase beyond ASCII
  EXPECT_FALSE(isHTTPStartLine("GET\t/ HTTP/1.1", K::request));
  EXPECT_FALSE(isHTTPStartLine("GET / HTTP/2", K::request));
  EXPECT_FALSE(isHTTPStartLine("GET / HTTP/1.1 extra", K::request));
  EXPECT_TRUE(isHTTPStartLine("HTTP/1.0 200 OK", K::response));
  EXPECT_FALSE(isHTTPStartLine("HTTP/1.1", K::response));
  EXPECT_FALSE(isHTTPStartLine("HTTP/2 200", K::response));
}

// An answer whose status cannot be read has no framing anyone could tell: like the proxy, the
// reader takes the rest of the stream as its body.
TEST(HTTPStreamParser, AnAnswerWithoutAReadableStatusRunsToTheEnd) {
  const std::string answers = "HTTP/1.1 2OO OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n\r\n";
  const auto messages = parseHTTPMessages(asBytes(answers), NimbraHTTPMessage::Kind::response, false);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(asText(messages[0].body), "okHTTP/1.1 200 OK\r\n\r\n");
  EXPECT_FALSE(messages[0].bodyIsComplete);
}

TEST(HTTPStreamParser, ChunkedDecodingReportsWhereItStopped) {
  const std::string stream = "xx3\r\nabc\r\n0\r\n\r\nNEXT";
  const auto done = decodeChunkedBody(asBytes(stream), 2);
  EXPECT_EQ(asText(done.body), "abc");
  EXPECT_TRUE(done.complete);
  EXPECT_EQ(done.end, stream.size() - 4);

  const std::string overflow = "FFFFFFFFFFFFFFFFF\r\nabc";
  const auto refused = decodeChunkedBody(asBytes(overflow), 0);
  EXPECT_FALSE(refused.complete);
  EXPECT_TRUE(refused.body.empty());
  EXPECT_EQ(refused.end, overflow.size());

  // Chunks are read as the proxy reads them: bare line feeds pass, a size that is not bare hex
  // digits does not.
  const std::string bareLineFeeds = "A ; x\n0123456789\n0\n\nNEXT";
  const auto lenient = decodeChunkedBody(asBytes(bareLineFeeds), 0);
  EXPECT_EQ(asText(lenient.body), "0123456789");
  EXPECT_TRUE(lenient.complete);
  EXPECT_EQ(lenient.end, bareLineFeeds.size() - 4);
  const std::string signedSize = ";;+A ; x\r\n0123456789\r\n0\r\n\r\n";
  EXPECT_FALSE(decodeChunkedBody(asBytes(signedSize), 0).complete);
}

TEST(HTTPStreamParser, AStopRequestYieldsNothing) {
  std::stop_source source;
  source.request_stop();
  const std::string request = kGet;
  EXPECT_TRUE(parseHTTPTransactions(asBytes(request), {}, false, source.get_token()).empty());
  EXPECT_TRUE(parseHTTPMessages(asBytes(request), NimbraHTTPMessage::Kind::request, false, source.get_token()).empty());
  const std::string chunked = "3\r\nabc\r\n0\r\n\r\n";
  const auto stopped = decodeChunkedBody(asBytes(chunked), 0, source.get_token());
  EXPECT_TRUE(stopped.body.empty());
  EXPECT_FALSE(stopped.complete);
}

TEST(HTTPStreamParser, ParsedRecordsCompareAndHashByEveryField) {
  const std::string stream = "GET / HTTP/1.1\r\nA: 1\r\n\r\n";
  const auto a = parseHTTPTransactions(asBytes(stream), {}, false);
  const auto b = parseHTTPTransactions(asBytes(stream), {}, false);
  auto c = parseHTTPTransactions(asBytes(stream), {}, true);
  ASSERT_EQ(a, b);
  EXPECT_NE(a, c);
  std::unordered_set<NimbraHTTPTransaction> set = {a[0], b[0], c[0]};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(std::hash<NimbraHTTPTransaction>{}(a[0]), std::hash<NimbraHTTPTransaction>{}(b[0]));
}

}  // namespace
}  // namespace nimbra
