#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ProxyConnectionMachine.h"
#include "engine/ProxyRequestHead.h"
#include "tests/support/ScriptedProxyConnection.h"

namespace nimbra {
namespace {

using namespace nimbra::testing::script;
using nimbra::testing::ProxyScriptStep;
using nimbra::testing::ScriptedProxyConnection;
using nimbra::testing::shown;
using State = ProxyConnectionState;
using Lines = std::vector<std::string>;

const std::string kGet = "GET http://a.example/1 HTTP/1.1\r\nHost: a.example\r\n\r\n";
const std::string kForwardedGet = "GET /1 HTTP/1.1\r\nHost: a.example\r\n\r\n";
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kConnect = "CONNECT a.example:443 HTTP/1.1\r\n\r\n";
const std::string kEstablished(kConnectEstablishedResponse);
const std::string kBadRequest = makeErrorResponse(400, "Bad Request");
const std::string kLoop = makeErrorResponse(403, "Proxy loop detected");
const std::string kBadGateway = makeErrorResponse(502, "Bad Gateway");
const std::string kUpgrade =
    "GET http://a.example/ws HTTP/1.1\r\nHost: a.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
const std::string kSwitched = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
const std::string kClientFrame = "\x81\x82\x01\x02\x03\x04ik";  // masked, as clients send
const std::string kServerFrame = "\x81\x02hi";

// Transcript lines.
std::string toUpstream(const std::string& bytes) { return "upstream <- " + shown(bytes); }
std::string toClient(const std::string& bytes) { return "client <- " + shown(bytes); }
Lines join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
Lines lookedUp(const std::string& host) { return {"look up " + host, "arm lookup 10s", "cancel timer"}; }
Lines connected(const std::string& address) { return {"connect " + address, "arm connect attempt 10s", "cancel timer"}; }
// The proxy's own answer, then the client's last bytes are read for a moment.
Lines answered(const std::string& answer) { return {toClient(answer), "shut client", "arm linger 2s"}; }
const Lines kToA = join({lookedUp("a.example"), connected("10.0.0.1:80"), {"capture a.example:80 full"}});
const Lines kTunnelToA = join({lookedUp("a.example"), connected("10.0.0.1:443"),
                               {"capture a.example:443 full", "record head " + shown(kConnect), toClient(kEstablished)}});

struct Exchange {
  std::string name;
  std::vector<ProxyScriptStep> steps;
  Lines transcript;
  State endsIn = State::closed;
  LocalProxyConfiguration configuration = {};
  // What relayed chunks are recorded as; none when nothing is relayed or the bridge records.
  std::optional<CaptureType> recordedAs = std::nullopt;
};

LocalProxyConfiguration decrypting() {
  LocalProxyConfiguration configuration;
  configuration.enableMITM = true;
  return configuration;
}

LocalProxyConfiguration recordingMetadataOnly() {
  LocalProxyConfiguration configuration;
  configuration.defaultCaptureAction = "metadata";
  return configuration;
}

// Whole exchanges, from the first byte to the close (or to where they wait).
std::vector<Exchange> exchanges() {
  // More than the discard limit however much of it came with the head.
  const std::string flood(2 * ProxyConnectionMachine::kLingerDiscardLimitBytes, 'x');
  return {
      {"keep-alive: a later request for the origin goes on, rewritten like the first",
       {clientSends(kGet), lookupAnswers("10.0.0.1"), connectSucceeds(), upstreamSends(kAnswer),
        clientSends("GET http://a.example/2 HTTP/1.1\r\nProxy-Connection: keep-alive\r\n\r\n"), upstreamSends(kAnswer),
        clientEnds()},
       join({kToA,
             {toUpstream(kForwardedGet), toClient(kAnswer), toUpstream("GET /2 HTTP/1.1\r\n\r\n"), toClient(kAnswer),
              "close"}}),
       State::closed, {}, CaptureType::http},
      {"pipelining: requests sent at once go on in order, and so do their answers",
       {clientSends(kGet + "HEAD /2 HTTP/1.1\r\nHost: a.example\r\n\r\n" + kGet), lookupAnswers("10.0.0.1"),
        connectSucceeds(), upstreamSends(kAnswer + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n" + kAnswer),
        clientEnds()},
       join({kToA,
             {toUpstream(kForwardedGet + "HEAD /2 HTTP/1.1\r\nHost: a.example\r\n\r\n" + kForwardedGet),
              toClient(kAnswer + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n" + kAnswer), "close"}}),
       State::closed, {}, CaptureType::http},
      {"another origin: its request goes nowhere; the client gets its owed answer, then only a close",
       {clientSends(kGet + "GET http://b.example/ HTTP/1.1\r\nCookie: b=secret\r\n\r\n"), lookupAnswers("10.0.0.1"),
        connectSucceeds(), upstreamSends(kAnswer), clientEnds()},
       join({kToA,
             {toUpstream(kForwardedGet), "arm quiet 60s", toClient(kAnswer), "close upstream", "shut client",
              "arm linger 2s", "close"}}),
       State::closed, {}, CaptureType::http},
      {"upgrade: what the client sends after it waits for the 101, then frames pass both ways",
       {clientSends(kUpgrade + kClientFrame), lookupAnswers("10.0.0.1"), connectSucceeds(), upstreamSends(kSwitched),
        upstreamSends(kServerFrame), clientEnds(), upstreamEnds()},
       join({kToA,
             {toUpstream("GET /ws HTTP/1.1\r\nHost: a.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"),
              toClient(kSwitched), toUpstream(kClientFrame), toClient(kServerFrame), "shut upstream", "arm quiet 10s",
              "shut client", "close"}}),
       State::closed, {}, CaptureType::http},
      {"an upgrade the origin refuses: what the client sent meanwhile is read as requests again",
       {clientSends(kUpgrade + kGet), lookupAnswers("10.0.0.1"), connectSucceeds(),
        upstreamSends("HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n"), upstreamSends(kAnswer),
        clientEnds()},
       join({kToA,
             {toUpstream("GET /ws HTTP/1.1\r\nHost: a.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"),
              toClient("HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n"), toUpstream(kForwardedGet),
              toClient(kAnswer), "close"}}),
       State::closed, {}, CaptureType::http},
      {"half-close: a client that ended after its request still gets a slow answer",
       {clientSends(kGet), clientEnds(), lookupAnswers("10.0.0.1"), connectSucceeds(), upstreamSends(kAnswer)},
       join({kToA, {toUpstream(kForwardedGet), "shut upstream", "arm quiet 60s", toClient(kAnswer), "close"}}),
       State::closed, {}, CaptureType::http},
      {"a client that left before an answer that never comes takes its upstream with it",
       {clientSends(kGet), clientEnds(), lookupAnswers("10.0.0.1"), connectSucceeds(), timeOut()},
       join({kToA, {toUpstream(kForwardedGet), "shut upstream", "arm quiet 60s", "close"}}), State::closed, {},
       CaptureType::http},
      {"a client whose connection fails ends everything at once",
       {clientSends(kGet), lookupAnswers("10.0.0.1"), connectSucceeds(), clientFails()},
       join({kToA, {toUpstream(kForwardedGet), "close"}}), State::closed, {}, CaptureType::http},
      {"an origin that ends without answering in full ends the answer there",
       {clientSends(kGet), lookupAnswers("10.0.0.1"), connectSucceeds(), upstreamSends("HTTP/1.1 200 OK\r\n\r\npart"),
        upstreamEnds(), clientEnds()},
       join({kToA,
             {toUpstream(kForwardedGet), toClient("HTTP/1.1 200 OK\r\n\r\npart"), "shut client", "arm quiet 10s",
              "shut upstream", "close"}}),
       State::closed, {}, CaptureType::http},
      {"an address literal is connected without a lookup",
       {clientSends("GET http://[::1]:8080/ HTTP/1.1\r\n\r\n"), connectSucceeds(), upstreamSends(kAnswer), clientEnds()},
       join({connected("[::1]:8080"), {"capture ::1:8080 full", toUpstream("GET / HTTP/1.1\r\n\r\n"), toClient(kAnswer),
                                       "close"}}),
       State::closed, {}, CaptureType::http},
      {"the addresses are tried in order: one that is silent, one that refuses, one that answers",
       {clientSends(kGet), lookupAnswers("10.0.0.1 10.0.0.2 10.0.0.3"), timeOut(), connectFails(), connectSucceeds(),
        upstreamSends(kAnswer), clientEnds()},
       join({lookedUp("a.example"),
             {"connect 10.0.0.1:80", "arm connect attempt 10s", "connect 10.0.0.2:80", "arm connect attempt 10s",
              "cancel timer"},
             connected("10.0.0.3:80"), {"capture a.example:80 full", toUpstream(kForwardedGet), toClient(kAnswer), "close"}}),
       State::closed, {}, CaptureType::http},
      {"metadata only: every chunk is recorded as transport metadata",
       {clientSends(kGet), lookupAnswers("10.0.0.1"), connectSucceeds(), upstreamSends(kAnswer), clientEnds()},
       join({lookedUp("a.example"), connected("10.0.0.1:80"),
             {"capture a.example:80 metadata", toUpstream(kForwardedGet), toClient(kAnswer), "close"}}),
       State::closed, recordingMetadataOnly(), CaptureType::transportMetadata},
      {"a CONNECT tunnel: confirmed, then bytes pass both ways unchanged until both ends",
       {clientSends(kConnect + "hello"), lookupAnswers("10.0.0.1"), connectSucceeds(), upstreamSends("world"),
        upstreamEnds(), clientSends("bye"), clientEnds()},
       join({kTunnelToA,
             {toUpstream("hello"), toClient("world"), "shut client", "arm quiet 10s", toUpstream("bye"), "shut upstream",
              "close"}}),
       State::closed, {}, CaptureType::transport},
      {"bare LF: a head whose lines end in LF alone is read, and goes on with CR LF, a later one too",
       {clientSends("\nGET http://a.example/1 HTTP/1.1\nHost: a.example\n\n"), lookupAnswers("10.0.0.1"),
        connectSucceeds(), upstreamSends(kAnswer), clientSends("\r\n\r\nGET /2 HTTP/1.1\nHost: a.example\r\n\n"),
        upstreamSends(kAnswer), clientEnds()},
       join({kToA,
             {toUpstream(kForwardedGet), toClient(kAnswer), toUpstream("GET /2 HTTP/1.1\r\nHost: a.example\r\n\r\n"),
              toClient(kAnswer), "close"}}),
       State::closed, {}, CaptureType::http},
      {"obs-text: field values pass as the bytes they are, in either form of target",
       {clientSends("GET http://a.example/1 HTTP/1.1\r\nHost: a.example\r\nX-Name: caf\xe9\r\n\r\n"),
        lookupAnswers("10.0.0.1"), connectSucceeds(), upstreamSends(kAnswer),
        clientSends("GET /2 HTTP/1.1\r\nHost: a.example\r\nCookie: n=\xff\x80\r\n\r\n"), upstreamSends(kAnswer),
        clientEnds()},
       join({kToA,
             {toUpstream("GET /1 HTTP/1.1\r\nHost: a.example\r\nX-Name: caf\xe9\r\n\r\n"), toClient(kAnswer),
              toUpstream("GET /2 HTTP/1.1\r\nHost: a.example\r\nCookie: n=\xff\x80\r\n\r\n"), toClient(kAnswer),
              "close"}}),
       State::closed, {}, CaptureType::http},
      {"a CONNECT whose client sent bytes with its head and half-closed meanwhile is served, its end passed on",
       {clientSends(kConnect + "hello"), clientEndsEarly(false), clientEnds(), lookupAnswers("10.0.0.1"),
        connectSucceeds(), upstreamSends("world"), upstreamEnds()},
       join({kTunnelToA, {toUpstream("hello"), "shut upstream", "arm quiet 10s", toClient("world"), "shut client", "close"}}),
       State::closed, {}, CaptureType::transport},
      {"the same, half-closed during the connect",
       {clientSends(kConnect + "hello"), lookupAnswers("10.0.0.1"), clientEndsEarly(false), clientEnds(),
        connectSucceeds(), upstreamSends("world"), upstreamEnds()},
       join({kTunnelToA, {toUpstream("hello"), "shut upstream", "arm quiet 10s", toClient("world"), "shut client", "close"}}),
       State::closed, {}, CaptureType::transport},
      {"400: a POST cut short by its client's end during the lookup, nothing looked up any further",
       {clientSends("POST http://a.example/u HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"), clientEndsEarly(false),
        clientEnds()},
       join({{"look up a.example", "arm lookup 10s", "cancel lookup", "cancel timer"}, answered(kBadRequest), {"close"}})},
      {"a CONNECT tunnel whose client ended is cut once the upstream stays quiet",
       {clientSends(kConnect), lookupAnswers("10.0.0.1"), connectSucceeds(), clientEnds(), timeOut()},
       join({kTunnelToA, {"shut upstream", "arm quiet 10s", "close"}})},
      {"400: a head that names no target is answered at once",
       {clientSends("GARBAGE\r\n\r\n"), clientEnds()}, join({answered(kBadRequest), {"close"}})},
      {"400: a client that ends before its head is complete",
       {clientSends("GET http://a.example/ HTTP/1.1\r\nHost: a.example\r\n"), clientEnds()},
       join({answered(kBadRequest), {"close"}})},
      {"400: a CR that ends no line is answered at once, whatever else ends the lines",
       {clientSends("GET http://a.example/ HTTP/1.1\nHost: a.example\nX-Trial: a\rb\n\n")}, answered(kBadRequest),
       State::lingering},
      {"400: a request line that is not UTF-8 text", {clientSends("GET /caf\xe9 HTTP/1.1\r\nHost: a.example\r\n\r\n")},
       answered(kBadRequest), State::lingering},
      {"400: a Host value that is not UTF-8 text", {clientSends("GET / HTTP/1.1\r\nHost: caf\xe9.example\r\n\r\n")},
       answered(kBadRequest), State::lingering},
      {"400: an absolute target of another scheme goes nowhere",
       {clientSends("GET https://a.example/login HTTP/1.1\r\nHost: a.example\r\n\r\n")}, answered(kBadRequest),
       State::lingering},
      {"the head limit: a head of exactly the limit may still end", {clientSends(std::string(kRequestHeadLimitBytes, 'x'))},
       {}, State::readingHead},
      {"the head limit: one byte more without an end is 400",
       {clientSends(std::string(kRequestHeadLimitBytes + 1, 'x')), clientEnds()},
       join({answered(kBadRequest), {"close"}})},
      {"after an error answer, a client that goes on sending is cut off past the discard limit",
       {clientSends("GARBAGE\r\n\r\n" + flood)}, join({answered(kBadRequest), {"close"}})},
      {"after an error answer, a client that neither ends nor reads is closed after the linger",
       {clientSends("GARBAGE\r\n\r\n"), timeOut()}, join({answered(kBadRequest), {"close"}})},
      {"403: the proxy's own address and port", {clientSends("GET http://127.0.0.1:8899/ HTTP/1.1\r\n\r\n"), clientEnds()},
       join({answered(kLoop), {"close"}})},
      {"403: a name that leads to this machine at the proxy's port",
       {clientSends("CONNECT loop.example:8899 HTTP/1.1\r\n\r\n"), lookupAnswers("10.0.0.1 127.0.0.2"), clientEnds()},
       join({lookedUp("loop.example"), answered(kLoop), {"close"}})},
      {"502: a name without addresses", {clientSends(kGet), lookupAnswers(""), clientEnds()},
       join({lookedUp("a.example"), answered(kBadGateway), {"close"}})},
      {"502: a lookup that takes too long is dropped",
       {clientSends(kGet), timeOut(), clientEnds()},
       join({{"look up a.example", "arm lookup 10s", "cancel lookup"}, answered(kBadGateway), {"close"}})},
      {"502: every address refused, the last attempt dropped first",
       {clientSends(kGet), lookupAnswers("10.0.0.1"), connectFails(), clientEnds()},
       join({lookedUp("a.example"), connected("10.0.0.1:80"), {"close upstream"}, answered(kBadGateway), {"close"}})},
      {"the proxy stopping ends a connection at once",
       {clientSends(kGet), lookupAnswers("10.0.0.1"), connectSucceeds(), stop()},
       join({kToA, {toUpstream(kForwardedGet), "close"}}), State::closed, {}, CaptureType::http},
      {"decryption: the client's hello waits for the certificate it names, then both sides pass through the bridge",
       {clientSends(kConnect + "hello NAME:b.example\n"), lookupAnswers("10.0.0.1"), connectSucceeds(),
        interceptionReady(true), certificateIssued(), upstreamSends("world"), clientSends("more"), upstreamEnds()},
       join({kTunnelToA,
             {"intercept a.example:443", "issue certificate b.example", toUpstream("hello NAME:b.example\n"),
              toClient("world"), toUpstream("more"), "close"}}),
       State::closed, decrypting()},
      {"decryption: an ending side's last bridge output still goes out, for a while",
       {clientSends(kConnect + "hello\n"), lookupAnswers("10.0.0.1"), connectSucceeds(), interceptionReady(true),
        upstreamSends("answer"), stallWrites(ProxySide::client), upstreamSends("!"), upstreamEnds(),
        releaseWrites(ProxySide::client)},
       join({kTunnelToA,
             {"intercept a.example:443", toUpstream("hello\n"), toClient("answer!"), "arm closing writes 10s", "close"}}),
       State::closed, decrypting()},
      {"decryption: a peer that never reads the last output is given up on",
       {clientSends(kConnect + "hello\n"), lookupAnswers("10.0.0.1"), connectSucceeds(), interceptionReady(true),
        upstreamSends("answer"), stallWrites(ProxySide::client), upstreamSends("!"), upstreamEnds(), timeOut()},
       join({kTunnelToA,
             {"intercept a.example:443", toUpstream("hello\n"), toClient("answer!"), "arm closing writes 10s", "close"}}),
       State::closed, decrypting()},
      {"decryption: a failed session ends the connection",
       {clientSends(kConnect + "hello\n"), lookupAnswers("10.0.0.1"), connectSucceeds(), interceptionReady(true),
        upstreamSends("#")},
       join({kTunnelToA, {"intercept a.example:443", toUpstream("hello\n"), "close"}}), State::closed, decrypting()},
      {"decryption that cannot start goes on as a tunnel, recorded as transport bytes",
       {clientSends(kConnect + "hello"), lookupAnswers("10.0.0.1"), connectSucceeds(), interceptionReady(false),
        upstreamSends("world"), clientEnds(), upstreamEnds()},
       join({kTunnelToA,
             {"intercept a.example:443", toUpstream("hello"), toClient("world"), "shut upstream", "arm quiet 10s",
              "shut client", "close"}}),
       State::closed, decrypting(), CaptureType::transport},
  };
}

// What the proxy itself said to the client, which is not relayed and so not recorded.
std::string relayedToClient(std::string received) {
  if (received.starts_with(kEstablished)) received.erase(0, kEstablished.size());
  for (const auto* own : {&kBadRequest, &kLoop, &kBadGateway}) {
    if (received == *own) return {};
  }
  return received;
}

class ProxyConnectionExchanges : public ::testing::TestWithParam<std::size_t> {};

// Fed whole, in 3-byte reads and byte by byte, each exchange does the same things in the same
// order: the commands that change something, the bytes each side gets, and what is recorded (every
// relayed byte, once, in its direction).
TEST_P(ProxyConnectionExchanges, DoTheSameWhateverTheReads) {
  const std::size_t piece = GetParam();
  for (const auto& exchange : exchanges()) {
    const std::string context = exchange.name + ", in reads of " + std::to_string(piece);
    ScriptedProxyConnection connection(exchange.configuration, piece);
    connection.run(exchange.steps);
    EXPECT_EQ(connection.transcript(), exchange.transcript) << context;
    EXPECT_EQ(connection.faults(), Lines{}) << context;
    EXPECT_EQ(connection.state(), exchange.endsIn) << context;
    if (!exchange.recordedAs) continue;
    EXPECT_EQ(connection.recorded(CaptureDirection::outbound), connection.received(ProxySide::upstream)) << context;
    EXPECT_EQ(connection.recorded(CaptureDirection::inbound), relayedToClient(connection.received(ProxySide::client)))
        << context;
    EXPECT_EQ(connection.recordedTypes(), std::vector<CaptureType>{*exchange.recordedAs}) << context;
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, ProxyConnectionExchanges, ::testing::Values(1, 3, std::size_t{1} << 20));

// A connection relaying a CONNECT tunnel to a.example, every command carried out at once.
std::unique_ptr<ScriptedProxyConnection> tunnel(LocalProxyConfiguration configuration = {}) {
  auto connection = std::make_unique<ScriptedProxyConnection>(std::move(configuration), std::size_t{1} << 20);
  connection->run({clientSends(kConnect), lookupAnswers("10.0.0.1"), connectSucceeds()});
  return connection;
}

// Half-open, a connection ends only after a quiet period: every chunk, either way, starts it anew.
TEST(ProxyConnectionMachine, EveryChunkOfAHalfOpenConnectionRestartsItsQuietPeriod) {
  auto connection = tunnel();
  connection->run(upstreamEnds());
  ASSERT_EQ(connection->armedTimer(), ProxyDeadline::quiet);
  const std::size_t armed = connection->timerArmings();
  connection->run({clientSends("a"), clientSends("b"), clientSends("c")});
  EXPECT_EQ(connection->timerArmings(), armed + 3);
  EXPECT_EQ(connection->armedTimer(), ProxyDeadline::quiet);
  // Before it, traffic arms nothing.
  auto open = tunnel();
  const std::size_t before = open->timerArmings();
  open->run({clientSends("a"), upstreamSends("b")});
  EXPECT_EQ(open->timerArmings(), before);
  EXPECT_EQ(open->armedTimer(), std::nullopt);
}

// Reads double while they come back full, up to one record's payload when chunks are recorded (so
// that none is cut), further when nothing is recorded, and to one bridge feed when decrypting.
TEST(ProxyConnectionMachine, ReadsGrowWhileTheyFillUpWithinTheirLimit) {
  const std::size_t first = ProxyConnectionMachine::kRelayFirstReadBytes;
  LocalProxyConfiguration recordingNothing;
  recordingNothing.defaultCaptureAction = "none";
  const struct {
    std::string name;
    LocalProxyConfiguration configuration;
    bool decrypts;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"recorded", {}, false, {first, 2 * first, 4 * first, 4 * first, 4 * first}},
      {"not recorded", recordingNothing, false, {first, 2 * first, 4 * first, 8 * first, 16 * first, 16 * first}},
      {"decrypted", decrypting(), true, {first, 2 * first, 4 * first, 4 * first, 4 * first}},
  };
  for (const auto& c : cases) {
    auto connection = tunnel(c.configuration);
    if (c.decrypts) connection->run({interceptionReady(true), clientSends("hello\n")});
    // Each time the upstream is read, it has more than the read can take.
    for (std::size_t i = 1; i < c.sizes.size(); ++i) connection->run(upstreamSends(std::string(c.sizes[i - 1], 'x')));
    EXPECT_EQ(connection->readSizes(ProxySide::upstream), c.sizes) << c.name;
    EXPECT_EQ(connection->faults(), Lines{}) << c.name;
  }
  // A read that does not fill up leaves the size as it is.
  auto connection = tunnel();
  connection->run({upstreamSends(std::string(first - 1, 'x')), upstreamSends(std::string(first, 'x'))});
  EXPECT_EQ(connection->readSizes(ProxySide::upstream), (std::vector<std::size_t>{first, first, 2 * first}));
}

// A decrypted side is read again only once what it sent has mostly gone out to the other peer (or
// left the bridge), so a peer that does not read cannot make the proxy hold more and more.
TEST(ProxyConnectionMachine, ADecryptedSideWaitsWhileItsTrafficPilesUp) {
  auto connection = tunnel(decrypting());
  connection->run({interceptionReady(true), clientSends("hello\n"), stallWrites(ProxySide::client)});
  const std::string chunk(ProxyConnectionMachine::kInterceptedReadLimitBytes, 'x');
  std::size_t sent = 0;
  while (connection->isReading(ProxySide::upstream) && sent <= 2 * ProxyConnectionMachine::kInterceptedBacklogLimitBytes) {
    connection->run(upstreamSends(chunk));
    sent += chunk.size();
  }
  EXPECT_FALSE(connection->isReading(ProxySide::upstream));
  EXPECT_GT(sent, ProxyConnectionMachine::kInterceptedBacklogLimitBytes);
  EXPECT_LE(sent, ProxyConnectionMachine::kInterceptedBacklogLimitBytes + 2 * chunk.size());
  // The other direction goes on meanwhile.
  connection->run(clientSends("request"));
  EXPECT_TRUE(connection->received(ProxySide::upstream).ends_with("request"));
  connection->run(releaseWrites(ProxySide::client));
  EXPECT_TRUE(connection->isReading(ProxySide::upstream));
  EXPECT_EQ(connection->received(ProxySide::client).size(), kEstablished.size() + sent);

  // Plaintext that waits inside the bridge counts as well.
  auto waiting = tunnel(decrypting());
  waiting->run({interceptionReady(true), clientSends("hello\n")});
  waiting->bridge()->pending_[0] = ProxyConnectionMachine::kInterceptedBacklogLimitBytes + 1;
  waiting->run(clientSends("more"));
  EXPECT_FALSE(waiting->isReading(ProxySide::client));
  waiting->bridge()->pending_[0] = 0;
  waiting->run(upstreamSends("answer"));  // a feed that drains it
  EXPECT_TRUE(waiting->isReading(ProxySide::client));
  EXPECT_EQ(waiting->faults(), Lines{});
}

// Completions of what was dropped (a lookup given up on, a connect attempt replaced, a read or a
// write after the state moved on) may still arrive: none of them changes anything.
TEST(ProxyConnectionMachine, ReportsOfWhatNobodyWaitsForChangeNothing) {
  auto config = std::make_shared<const LocalProxyConfiguration>();
  const std::string head = kGet;
  const auto afterHead = [&] {
    auto machine = std::make_unique<ProxyConnectionMachine>(config);
    machine->handle(ProxyEvent::Started{});
    machine->handle(ProxyEvent::BytesRead{ProxySide::client, head});
    return machine;
  };
  const ProxyConnectionEvent stale[] = {
      ProxyEvent::BytesRead{ProxySide::client, "x"},  ProxyEvent::BytesRead{ProxySide::upstream, "x"},
      ProxyEvent::ReadEnded{ProxySide::client, false}, ProxyEvent::Written{ProxySide::client, false},
      ProxyEvent::Written{ProxySide::upstream, true},  ProxyEvent::ConnectFinished{true},
      ProxyEvent::InterceptionReady{nullptr},          ProxyEvent::CertificateIssued{},
      ProxyEvent::WriteProgressed{ProxySide::client},  ProxyEvent::WriteProgressed{ProxySide::upstream},
  };
  for (const auto& event : stale) {
    auto machine = afterHead();  // looking up: nothing else is under way
    ASSERT_EQ(machine->state(), State::lookingUp);
    EXPECT_TRUE(machine->handle(event).empty()) << event.index();
    EXPECT_EQ(machine->state(), State::lookingUp) << event.index();
  }
  // After the answer to the lookup, its time-out is no longer armed, and another answer is late.
  auto machine = afterHead();
  machine->handle(ProxyEvent::LookedUp{{}});
  ASSERT_EQ(machine->state(), State::answering);
  EXPECT_TRUE(machine->handle(ProxyEvent::TimedOut{}).empty());
  EXPECT_TRUE(machine->handle(ProxyEvent::LookedUp{{}}).empty());
  // After the close, nothing at all.
  machine->handle(ProxyEvent::Stopped{});
  EXPECT_TRUE(machine->isClosed());
  EXPECT_TRUE(machine->handle(ProxyEvent::Written{ProxySide::client, false}).empty());
}

// A decrypted connection whose upstream ended still writes the rest to a slow client: the limit
// that cuts off a stalled peer counts again from every write that makes progress, and only a
// peer that takes nothing for all of it is given up on.
TEST(ProxyConnectionMachine, AfterOneSideEndsTheOtherGetsTheRestForAsLongAsItTakesIt) {
  for (const bool decrypts : {true, false}) {
    const std::string context = decrypts ? "decrypted" : "tunnel";
    auto connection = tunnel(decrypts ? decrypting() : LocalProxyConfiguration{});
    if (decrypts) connection->run({interceptionReady(true), clientSends("hello\n")});
    connection->run({upstreamSends("first"), stallWrites(ProxySide::client), upstreamSends("rest")});
    if (decrypts) connection->run(upstreamEnds());
    ASSERT_TRUE(connection->isWriting(ProxySide::client)) << context;
    // The tunnel reads the upstream again only once its chunk is out, so it sees the end later;
    // its quiet period is what a stalled client meets there, when the client has ended.
    if (!decrypts) connection->run(clientEnds());
    const auto limit = decrypts ? ProxyDeadline::closingWrites : ProxyDeadline::quiet;
    ASSERT_EQ(connection->armedTimer(), limit) << context;
    if (!decrypts) {
      connection->run({releaseWrites(ProxySide::client), upstreamSends("more"), stallWrites(ProxySide::client),
                       upstreamSends("last")});
      ASSERT_EQ(connection->armedTimer(), limit) << context;
    }
    for (int progress = 0; progress < 3; ++progress) {
      const std::size_t armed = connection->timerArmings();
      connection->run(writeProgresses(ProxySide::client));
      EXPECT_EQ(connection->timerArmings(), armed + 1) << context;
      EXPECT_EQ(connection->armedTimer(), limit) << context;
    }
    connection->run(releaseWrites(ProxySide::client));
    EXPECT_TRUE(connection->received(ProxySide::client).ends_with(decrypts ? "firstrest" : "morelast")) << context;
    if (decrypts) {
      EXPECT_TRUE(connection->isClosed()) << context;
    }
    EXPECT_EQ(connection->faults(), Lines{}) << context;
  }
  // A client that takes nothing more is cut off once the limit runs out, with the rest unsent.
  auto stalled = tunnel(decrypting());
  stalled->run({interceptionReady(true), clientSends("hello\n"), stallWrites(ProxySide::client), upstreamSends("a"),
                upstreamSends("b"), upstreamEnds(), writeProgresses(ProxySide::client), timeOut()});
  EXPECT_TRUE(stalled->isClosed());
  EXPECT_EQ(stalled->faults(), Lines{});
}

// The limit is the configuration's, so that it can be shortened; by default a stalled peer gets
// as long as a quiet half-open connection.
TEST(ProxyConnectionMachine, TheStalledPeerLimitIsConfigurable) {
  LocalProxyConfiguration configuration = decrypting();
  EXPECT_EQ(configuration.stalledPeerLimit, ProxyConnectionMachine::kHalfOpenQuietLimit);
  configuration.stalledPeerLimit = std::chrono::milliseconds(1500);
  auto connection = tunnel(configuration);
  connection->run({interceptionReady(true), clientSends("hello\n"), stallWrites(ProxySide::client), upstreamSends("a"),
                   upstreamEnds()});
  EXPECT_EQ(connection->transcript().back(), "arm closing writes 1500ms");
}

// Nothing is read from the client while its upstream is reached; a watch on its socket reports
// its end. A client that failed has left: the lookup or the attempt goes with it and nothing is
// forwarded. One that ended after a whole request only half-closed, and is served: a CONNECT's
// request is whole with its head, and what it sent behind the head is tunnelled once the tunnel is
// open, before its end. A plain request whose body the end cuts short is refused with 400.
TEST(ProxyConnectionMachine, AClientThatEndsWhileItsUpstreamIsReachedIsServedOnlyForAWholeRequest) {
  const std::string post = "POST http://a.example/u HTTP/1.1\r\nHost: a.example\r\nContent-Length: 10\r\n\r\n";
  const std::string forwardedPost = "POST /u HTTP/1.1\r\nHost: a.example\r\nContent-Length: 10\r\n\r\n";
  enum class Outcome { leaves, refused, served };
  const struct {
    std::string name;
    std::string request;
    bool duringConnect;
    bool failed;
    Outcome outcome;
    std::string toOrigin;  // when served
  } cases[] = {
      {"a GET whose client fails during the lookup", kGet, false, true, Outcome::leaves, ""},
      {"a GET whose client fails during the connect", kGet, true, true, Outcome::leaves, ""},
      {"a CONNECT whose client fails during the connect", kConnect + "hello", true, true, Outcome::leaves, ""},
      {"a POST whose client ends before its body is complete", post + "abc", false, false, Outcome::refused, ""},
      {"a POST whose client ends during the connect before its body is complete", post + "abc", true, false,
       Outcome::refused, ""},
      {"a whole GET whose client half-closes", kGet, false, false, Outcome::served, kForwardedGet},
      {"a whole POST whose client half-closes during the connect", post + "0123456789", true, false, Outcome::served,
       forwardedPost + "0123456789"},
      {"a CONNECT whose client half-closes during the lookup", kConnect, false, false, Outcome::served, ""},
      {"a CONNECT with bytes behind its head, half-closed during the lookup", kConnect + "hello", false, false,
       Outcome::served, "hello"},
      {"a CONNECT with bytes behind its head, half-closed during the connect", kConnect + "hello", true, false,
       Outcome::served, "hello"},
  };
  for (const auto& c : cases) {
    ScriptedProxyConnection connection({}, std::size_t{1} << 20);
    connection.run(clientSends(c.request));
    if (c.duringConnect) connection.run(lookupAnswers("10.0.0.1"));
    ASSERT_EQ(connection.state(), c.duringConnect ? State::connecting : State::lookingUp) << c.name;
    // The watch reports the end; the stream's own reads find it later.
    connection.run({clientEndsEarly(c.failed), c.failed ? clientFails() : clientEnds()});
    const bool isConnect = c.request.starts_with("CONNECT");
    switch (c.outcome) {
      case Outcome::leaves:
        EXPECT_TRUE(connection.isClosed()) << c.name;
        EXPECT_EQ(connection.transcript().back(), "close") << c.name;
        EXPECT_EQ(connection.received(ProxySide::client), "") << c.name;
        break;
      case Outcome::refused:
        EXPECT_EQ(connection.received(ProxySide::client), kBadRequest) << c.name;
        EXPECT_TRUE(connection.isClosed()) << c.name;
        EXPECT_FALSE(connection.awaitsLookup() || connection.awaitsConnect()) << c.name;
        break;
      case Outcome::served:
        EXPECT_FALSE(connection.isClosed()) << c.name;
        if (!c.duringConnect) connection.run(lookupAnswers("10.0.0.1"));
        connection.run({connectSucceeds(), upstreamSends(kAnswer), upstreamEnds()});
        EXPECT_TRUE(connection.isClosed()) << c.name;
        EXPECT_EQ(connection.received(ProxySide::client), (isConnect ? kEstablished : "") + kAnswer) << c.name;
        // The client's end went on to the origin after its bytes.
        EXPECT_NE(std::find(connection.transcript().begin(), connection.transcript().end(), "shut upstream"),
                  connection.transcript().end())
            << c.name;
        break;
    }
    EXPECT_EQ(connection.received(ProxySide::upstream), c.toOrigin) << c.name;
    EXPECT_EQ(connection.faults(), Lines{}) << c.name;
  }
}

// Whatever order the lookup's answer, the connect's result, the time limit, the client's end or
// failure (as the watch on its socket reports them) and more bytes from the client come in, a
// lookup or a connect attempt is never waited for without its time limit (ScriptedProxyConnection
// checks that after every event), the connection ends once its peers and limits have, and what
// each side got follows from the first event that decided: a client that left sends nothing, a
// limit that ran out gets 502, a body cut short gets 400, a connect reached first is served.
TEST(ProxyConnectionMachine, EveryUpstreamConnectEndsByItsLimitWhateverOrderTheEventsCome) {
  const std::string post = "POST http://a.example/u HTTP/1.1\r\nHost: a.example\r\nContent-Length: 10\r\n\r\n";
  const struct {
    std::string name;
    std::string request;
    std::string servedForward;  // what the origin gets once connected
    bool bodyIncomplete;
  } requests[] = {
      {"a whole GET", kGet, kForwardedGet, false},
      {"a CONNECT with bytes behind its head", kConnect + "hello", "hello", false},
      {"a POST whose body is not all there", post + "abc",
       "POST /u HTTP/1.1\r\nHost: a.example\r\nContent-Length: 10\r\n\r\nabc", true},
  };
  enum Event : char { lookup = 'L', connect = 'C', limit = 'T', clientEnd = 'E', clientFailure = 'F', bytes = 'B' };
  enum class Outcome { undecided, leaves, timedOut, refused, served };
  std::size_t orders = 0;
  for (const auto& request : requests) {
    for (const Event leaving : {clientEnd, clientFailure}) {
      std::string order = {lookup, connect, limit, static_cast<char>(leaving), bytes};
      std::sort(order.begin(), order.end());
      do {
        ++orders;
        const std::string context = request.name + ", events " + order;
        ScriptedProxyConnection connection({}, std::size_t{1} << 20);
        connection.run(clientSends(request.request));
        // What decides, as the events come: the watch reports the client's end or failure only
        // while no more of its bytes wait (they stop the watch until the relay reads them).
        Outcome outcome = Outcome::undecided;
        bool reaching = true;  // the upstream is looked up or connected
        bool connecting = false;
        bool sentMore = false;
        for (const char event : order) {
          switch (event) {
            case lookup:
              if (connection.awaitsLookup()) connection.run(lookupAnswers("10.0.0.1"));
              if (reaching && !connecting) connecting = true;
              break;
            case connect:
              if (connection.awaitsConnect()) connection.run(connectSucceeds());
              if (reaching && connecting) {
                reaching = false;
                outcome = Outcome::served;
              }
              break;
            case limit:
              connection.run(timeOut());
              if (reaching) {
                reaching = false;
                outcome = Outcome::timedOut;
              }
              break;
            case clientEnd:
            case clientFailure: {
              const bool failed = event == clientFailure;
              if (!sentMore) connection.run(clientEndsEarly(failed));
              connection.run(failed ? clientFails() : clientEnds());
              if (reaching && !sentMore && (failed || request.bodyIncomplete)) {
                reaching = false;
                outcome = failed ? Outcome::leaves : Outcome::refused;
              }
              break;
            }
            case bytes:
              connection.run(clientSends(" more"));
              sentMore = true;
              break;
          }
          ASSERT_EQ(connection.faults(), Lines{}) << context << " at " << event;
        }
        // The peers end and every limit runs out.
        for (int round = 0; round < 6 && !connection.isClosed(); ++round) {
          connection.run({upstreamEnds(), timeOut()});
        }
        EXPECT_TRUE(connection.isClosed()) << context;
        EXPECT_EQ(connection.faults(), Lines{}) << context;
        const std::string& toOrigin = connection.received(ProxySide::upstream);
        const std::string& toClient = connection.received(ProxySide::client);
        switch (outcome) {
          case Outcome::undecided: ADD_FAILURE() << context << ": nothing decided"; break;
          case Outcome::leaves:
            EXPECT_EQ(toOrigin, "") << context;
            EXPECT_EQ(toClient, "") << context;
            break;
          case Outcome::timedOut:
            EXPECT_EQ(toOrigin, "") << context;
            EXPECT_EQ(toClient, kBadGateway) << context;
            break;
          case Outcome::refused:
            EXPECT_EQ(toOrigin, "") << context;
            EXPECT_EQ(toClient, kBadRequest) << context;
            break;
          case Outcome::served:
            EXPECT_TRUE(toOrigin.starts_with(request.servedForward)) << context << ": " << shown(toOrigin);
            EXPECT_EQ(toClient, request.request.starts_with("CONNECT") ? kEstablished : "") << context;
            break;
        }
      } while (std::next_permutation(order.begin(), order.end()));
    }
  }
  EXPECT_EQ(orders, 3u * 2u * 120u);
}

// A later request the proxy cannot pass on is refused as the first one would be: 400, after the
// answers owed before it, with nothing of it reaching the origin from where it went wrong.
TEST(ProxyConnectionMachine, ARequestThatCannotBePassedOnIsAnsweredWith400) {
  const std::string chunkedHead = "POST http://a.example/u HTTP/1.1\r\nHost: a.example\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string forwardedChunkedHead = "POST /u HTTP/1.1\r\nHost: a.example\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string tooLong = "GET http://a.example/2 HTTP/1.1\r\nX-Filler: " + std::string(kRequestHeadLimitBytes, 'a');
  const struct {
    std::string name;
    std::vector<ProxyScriptStep> steps;
    std::string toOrigin;
    std::string toClient;
  } cases[] = {
      {"a first request whose chunk size is not a number",
       {clientSends(chunkedHead + "zz\r\nhello\r\n0\r\n\r\n")}, forwardedChunkedHead, kBadRequest},
      {"a broken chunk after a good one, in a later read",
       {clientSends(chunkedHead + "5\r\nhello\r\n"), clientSends("5x\r\nworld\r\n0\r\n\r\n")},
       forwardedChunkedHead + "5\r\nhello\r\n5", kBadRequest},
      {"a second request whose chunk size is not a number",
       {clientSends(kGet), upstreamSends(kAnswer), clientSends(chunkedHead + "5\r\nhello\r\nnope\r\n")},
       kForwardedGet + forwardedChunkedHead + "5\r\nhello\r\n", kAnswer + kBadRequest},
      {"a second request whose head is over the limit",
       {clientSends(kGet), upstreamSends(kAnswer), clientSends(tooLong)}, kForwardedGet, kAnswer + kBadRequest},
      {"a broken request pipelined behind one whose answer is owed",
       {clientSends(kGet + chunkedHead + "zz\r\n"), upstreamSends(kAnswer)}, kForwardedGet + forwardedChunkedHead,
       kAnswer + kBadRequest},
      {"a second request with both a length and chunked coding",
       {clientSends(kGet), upstreamSends(kAnswer),
        clientSends("POST http://a.example/u HTTP/1.1\r\nHost: a.example\r\nContent-Length: 5\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")},
       kForwardedGet, kAnswer + kBadRequest},
      {"a second request with white space before a colon",
       {clientSends(kGet), upstreamSends(kAnswer), clientSends("GET http://a.example/2 HTTP/1.1\r\nHost : a.example\r\n\r\n")},
       kForwardedGet, kAnswer + kBadRequest},
      {"a refused request pipelined behind one whose answer is owed",
       {clientSends(kGet + "GET /2 HTTP/1.1\r\nHost: a.example\r\nX-Trial: a\rb\r\n\r\n"), upstreamSends(kAnswer)},
       kForwardedGet, kAnswer + kBadRequest},
      {"a second head that is no request at all", {clientSends(kGet), upstreamSends(kAnswer), clientSends("GARBAGE\r\n\r\n")},
       kForwardedGet, kAnswer + kBadRequest},
  };
  for (const auto& c : cases) {
    ScriptedProxyConnection connection({}, std::size_t{1} << 20);
    connection.run(c.steps.front());
    connection.run({lookupAnswers("10.0.0.1"), connectSucceeds()});
    connection.run(std::vector<ProxyScriptStep>(c.steps.begin() + 1, c.steps.end()));
    EXPECT_EQ(connection.received(ProxySide::upstream), c.toOrigin) << c.name;
    EXPECT_EQ(connection.received(ProxySide::client), c.toClient) << c.name;
    EXPECT_EQ(connection.state(), State::lingering) << c.name;
    connection.run({upstreamSends("late"), clientEnds()});
    EXPECT_TRUE(connection.isClosed()) << c.name;
    EXPECT_EQ(connection.received(ProxySide::client), c.toClient) << c.name;
    EXPECT_EQ(connection.faults(), Lines{}) << c.name;
  }
}

}  // namespace
}  // namespace nimbra
