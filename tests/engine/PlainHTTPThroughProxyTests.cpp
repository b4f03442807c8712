// Plain HTTP through the proxy as clients and origins expect it: keep-alive and pipelining with a
// real origin, WebSocket upgrades, targets that must never go out in clear text, name lookups
// that give up, and answers that come after the client has ended its side.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/LocalHTTPProxyServer.h"
#include "engine/ProxyConnectionMachine.h"
#include "engine/ProxyRequestHead.h"
#include "platform/Base64.h"
#include "tests/support/CaptureFileLines.h"
#include "tests/support/LoopbackAcceptLoop.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackOrigin.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using nimbra::testing::LoopbackAcceptLoop;
using nimbra::testing::LoopbackClient;
using nimbra::testing::LoopbackNginx;
using nimbra::testing::LoopbackOrigin;
using Json = nlohmann::json;

constexpr auto kWait = 10s;
const std::string kBadRequestAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 15\r\nConnection: close\r\n\r\n"
    "400 Bad Request";
const std::string kBadGatewayAnswer =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: 15\r\nConnection: close\r\n\r\n"
    "502 Bad Gateway";

std::string payloadOf(const Json& event) {
  if (!event.contains("payloadBase64")) return {};
  const auto bytes = base64Decode(event["payloadBase64"].get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<bad base64>");
}

class PlainHTTPThroughProxy : public ::testing::Test {
 protected:
  void start(std::vector<LocalProxyRule> rules = {}) {
    LocalProxyConfiguration configuration;
    configuration.port = port;
    configuration.defaultCaptureAction = "full";
    configuration.captureRules = std::move(rules);
    std::promise<std::optional<ProxyError>> done;
    server->start(configuration, folder.path(), [&](std::optional<ProxyError> error) { done.set_value(error); });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
    ASSERT_FALSE(future.get());
  }

  // Every capture event written so far, in order.
  std::vector<Json> events() {
    std::promise<void> flushed;
    server->flush([&] { flushed.set_value(); });
    EXPECT_EQ(flushed.get_future().wait_for(kWait), std::future_status::ready);
    std::vector<Json> result;
    for (auto& record : nimbra::testing::captureFileRecords(folder / "capture-events.jsonl")) {
      if (record.is_object() && record["captureType"] != "capture-summary") result.push_back(std::move(record));
    }
    return result;
  }

  // The recorded bytes of one direction, in order.
  std::string recorded(const std::string& direction) {
    std::string bytes;
    for (const auto& event : events()) {
      if (event["direction"] == direction) bytes += payloadOf(event);
    }
    return bytes;
  }

  void waitForNoOpenConnections() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (server->openConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server->openConnectionCount(), 0u);
  }

  nimbra::testing::TemporaryFolder folder;
  std::uint16_t port = nimbra::testing::unusedLoopbackPort();
  std::unique_ptr<LocalHTTPProxyServer> server = std::make_unique<LocalHTTPProxyServer>();
};

// The client's own Connection lines reach the origin: nginx keeps the connection for the next
// requests, answers pipelined ones in order, and ends it when the client says so.
TEST_F(PlainHTTPThroughProxy, ThreePipelinedRequestsToNginxAreEachAnsweredAndRecordedOnce) {
  LoopbackNginx nginx;
  if (!nginx.isRunning()) GTEST_SKIP() << "nginx is not installed (nginx-light)";
  start();
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.port());
  const std::string requests = "GET http://" + authority + "/1 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n" +
                               "GET http://" + authority + "/2 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n" +
                               "GET http://" + authority + "/3 HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
  std::string answers;
  {
    LoopbackClient client(port);
    ASSERT_TRUE(client.send(requests));
    answers = client.readToEnd();
  }
  std::size_t at = 0;
  for (const char* body : {"HTTP/1.1 GET /1 host=", "HTTP/1.1 GET /2 host=", "HTTP/1.1 GET /3 host="}) {
    const auto status = answers.find("HTTP/1.1 200 OK\r\n", at);
    ASSERT_NE(status, std::string::npos) << body << " in\n" << answers;
    const std::string ending = std::string("\r\n\r\n") + body + authority;
    at = answers.find(ending, status);
    ASSERT_NE(at, std::string::npos) << body << " in\n" << answers;
    at += ending.size();
  }
  EXPECT_EQ(at, answers.size()) << "one answer per request";

  waitForNoOpenConnections();
  // Each request went out once, in origin form and otherwise as the client wrote it, and every
  // answer byte is recorded once.
  const std::string forwarded = "GET /1 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n" +
                                "GET /2 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n" +
                                "GET /3 HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(recorded("outbound"), forwarded);
  EXPECT_EQ(recorded("inbound"), answers);
}

// A WebSocket origin as they are: it switches only for a request whose Connection line names
// "Upgrade" (else 400), greets with a text frame, then answers the client's frame with
// "echo: " and its text, and waits for the client to end.
class WebSocketOrigin {
 public:
  WebSocketOrigin() : loop_("websocket origin", [this](int fd) { serve(fd); }) {}

  std::uint16_t port() const { return loop_.port(); }
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  static std::string acceptFor(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    return base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
  }

  // An unmasked text frame of a short text, as servers send.
  static std::string serverFrame(const std::string& text) { return std::string{'\x81', static_cast<char>(text.size())} + text; }

  // A masked text frame of a short text, as clients send.
  static std::string clientFrame(const std::string& text) {
    const char mask[4] = {'\x11', '\x22', '\x33', '\x44'};
    std::string frame{'\x81', static_cast<char>(0x80 | text.size())};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    return frame;
  }

 private:
  static std::string readUntil(int fd, std::string_view marker) {
    std::string bytes;
    char c;
    while (!bytes.ends_with(marker) && ::recv(fd, &c, 1, 0) == 1) bytes += c;
    return bytes;
  }

  static std::string readExactly(int fd, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t at = 0;
    while (at < count) {
      const ssize_t n = ::recv(fd, bytes.data() + at, count - at, 0);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    bytes.resize(at);
    return bytes;
  }

  static std::string fieldValue(const std::string& head, const std::string& name) {
    std::string lowered = head;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lowered.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    const auto start = head.find_first_not_of(' ', at + name.size() + 3);
    return head.substr(start, head.find("\r\n", start) - start);
  }

  void serve(int fd) {
    const std::string head = readUntil(fd, "\r\n\r\n");
    std::string connection = fieldValue(head, "connection");
    for (auto& c : connection) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (connection.find("upgrade") == std::string::npos || fieldValue(head, "upgrade") != "websocket") {
      nimbra::testing::sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    nimbra::testing::sendAll(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: " + acceptFor(fieldValue(head, "sec-websocket-key")) +
                                     "\r\n\r\n" + serverFrame("hello from origin"));
    const std::string frameHead = readExactly(fd, 2);
    if (frameHead.size() != 2) return;
    const std::size_t length = static_cast<unsigned char>(frameHead[1]) & 0x7F;
    const std::string mask = readExactly(fd, 4);
    std::string text = readExactly(fd, length);
    for (std::size_t i = 0; i < text.size() && mask.size() == 4; ++i) text[i] ^= mask[i % 4];
    {
      std::lock_guard lock(mutex_);
      received_.push_back(text);
    }
    nimbra::testing::sendAll(fd, serverFrame("echo: " + text));
    char rest[256];
    while (::recv(fd, rest, sizeof rest, 0) > 0) {
    }
  }

  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  LoopbackAcceptLoop loop_;  // last, so it stops before the rest goes
};

// After the 101 the connection carries frames both ways and records them like any relayed bytes,
// also a frame the client sent before the answer came (held until then, never read as a request).
TEST_F(PlainHTTPThroughProxy, AWebSocketUpgradeInAbsoluteFormCarriesFramesBothWaysAndRecordsThem) {
  WebSocketOrigin origin;
  start();
  const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string upgrade = "GET http://" + authority + "/chat HTTP/1.1\r\nHost: " + authority +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  const std::string switched = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  ASSERT_EQ(WebSocketOrigin::acceptFor(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::string greeting = WebSocketOrigin::serverFrame("hello from origin");

  for (const bool frameWithRequest : {false, true}) {
    SCOPED_TRACE(frameWithRequest ? "frame sent with the request" : "frame sent after the 101");
    const std::string text = frameWithRequest ? "early" : "after";
    const std::string frame = WebSocketOrigin::clientFrame(text);
    LoopbackClient client(port);
    ASSERT_TRUE(client.send(frameWithRequest ? upgrade + frame : upgrade));
    EXPECT_EQ(client.readExactly(switched.size() + greeting.size()), switched + greeting);
    if (!frameWithRequest) {
      ASSERT_TRUE(client.send(frame));
    }
    const std::string echo = WebSocketOrigin::serverFrame("echo: " + text);
    EXPECT_EQ(client.readExactly(echo.size()), echo);
    client.shutdownSending();
    EXPECT_EQ(client.readToEnd(), "");
    waitForNoOpenConnections();

    ASSERT_FALSE(origin.received().empty());
    EXPECT_EQ(origin.received().back(), text);
    std::string outbound, inbound;
    const auto recordedEvents = events();
    const auto connection = recordedEvents.back()["connectionID"];
    for (const auto& event : recordedEvents) {
      if (event["connectionID"] != connection) continue;
      EXPECT_EQ(event["captureType"], "http");
      (event["direction"] == "outbound" ? outbound : inbound) += payloadOf(event);
    }
    EXPECT_EQ(outbound, "GET /chat HTTP/1.1" + upgrade.substr(upgrade.find("\r\n")) + frame);
    EXPECT_EQ(inbound, switched + greeting + echo);
  }
}

// An absolute target of any scheme but http:// would otherwise go out as a path of the Host
// line's origin, in clear text, credentials and all.
TEST_F(PlainHTTPThroughProxy, AbsoluteTargetsOfOtherSchemesAreRefusedAndNothingIsConnected) {
  LoopbackOrigin origin(LoopbackOrigin::Mode::keepAliveIgnoringClose, [](const LoopbackOrigin::Request&) {
    return LoopbackOrigin::Reply{LoopbackOrigin::keepAliveResponse("served"), {}};
  });
  start();
  const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  const std::string secrets = "\r\nHost: " + authority + "\r\nAuthorization: Basic c2VjcmV0\r\nCookie: session=secret\r\n\r\n";
  for (const std::string scheme : {"https", "HTTPS", "ws", "wss", "ftp"}) {
    LoopbackClient client(port);
    client.send("GET " + scheme + "://" + authority + "/login HTTP/1.1" + secrets);
    EXPECT_EQ(client.readToEnd(), kBadRequestAnswer) << scheme;
  }
  EXPECT_EQ(origin.acceptedCount(), 0u);

  // Behind a request that goes on, such a request gets the same 400 once that one is answered,
  // and goes nowhere either.
  LoopbackClient client(port);
  client.send("GET http://" + authority + "/fine HTTP/1.1\r\nHost: " + authority + "\r\n\r\n" +
              "GET https://" + authority + "/login HTTP/1.1" + secrets);
  EXPECT_EQ(client.readToEnd(), LoopbackOrigin::keepAliveResponse("served") + kBadRequestAnswer);
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].head, "GET /fine HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
  waitForNoOpenConnections();
  EXPECT_EQ(recorded("outbound"), origin.requests()[0].head);
}

sockaddr_storage loopbackAddress() {
  sockaddr_storage storage{};
  auto* address = reinterpret_cast<sockaddr_in*>(&storage);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return storage;
}

// Names whose name servers never answer: every connection gives up on its own, the lookups it
// leaves do not keep a live name from its answer, and stopping does not wait for them.
TEST_F(PlainHTTPThroughProxy, DeadNamesLeaveTheLookupsToALiveNameAndStoppingWaitsForNone) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("live"), {}}; });
  // The stuck calls end with the test, whatever happens to the server.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  struct Opener {
    std::shared_ptr<std::promise<void>> gate;
    ~Opener() { gate->set_value(); }
  } const openAtTheEnd{gate};
  // Tells when the last dead name's lookup is under way, stuck in the resolver.
  auto lastAsked = std::make_shared<std::promise<void>>();
  std::future<void> lastStuck = lastAsked->get_future();
  server->setHostResolver([opened, lastAsked](const std::string& host) -> std::vector<sockaddr_storage> {
    if (host == "one-more.dead.test") lastAsked->set_value();
    if (host.ends_with(".dead.test")) opened.wait();
    return {loopbackAddress()};
  });
  start();

  constexpr int kDead = 200;
  std::vector<std::unique_ptr<LoopbackClient>> dead;
  for (int i = 0; i < kDead; ++i) {
    dead.push_back(std::make_unique<LoopbackClient>(port, 20s));
    dead.back()->send("GET http://name-" + std::to_string(i) + ".dead.test/ HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  for (auto& client : dead) {
    EXPECT_EQ(client->readToEnd(), kBadGatewayAnswer);
  }
  dead.clear();

  // A live name held up behind the dead ones would get its 502 at the lookup limit, if at all: its
  // answer comes from the origin, and well before that.
  const auto asked = std::chrono::steady_clock::now();
  LoopbackClient live(port, 20s);
  live.send("GET http://Live.Test:" + std::to_string(origin.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(live.readToEnd(), LoopbackOrigin::okResponse("live"));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, ProxyConnectionMachine::kLookupTimeLimit);

  // One more dead name, stuck in the resolver right now, does not hold up the server's end (the
  // stuck call ends only with the test).
  LoopbackClient waiting(port);
  waiting.send("GET http://one-more.dead.test/ HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(lastStuck.wait_for(kWait), std::future_status::ready);
  const auto stopping = std::chrono::steady_clock::now();
  std::promise<void> stopped;
  server->stop([&] { stopped.set_value(); });
  EXPECT_EQ(stopped.get_future().wait_for(kWait), std::future_status::ready);
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, kWait);
}

// Traffic the user excluded stays unrecorded however the client spells its host; what is recorded
// names the host as the client wrote it.
TEST_F(PlainHTTPThroughProxy, EverySpellingOfAnExcludedHostIsLeftUnrecorded) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("ok"), {}}; });
  server->setHostResolver([](const std::string&) -> std::vector<sockaddr_storage> { return {loopbackAddress()}; });
  start({{"tcp", "cidr", "127.0.0.0/8", "none"}, {"tcp", "domain", "secret.test", "none"}});
  const std::string originPort = std::to_string(origin.port());
  for (const std::string host : {"127.0.0.1", "127.1", "2130706433", "0x7f.1", "0177.0.0.1", "127.0.0.1.",
                                 "[::ffff:127.0.0.1]", "[::FFFF:7f00:1]", "secret.test", "Secret.Test.", "SECRET.TEST"}) {
    LoopbackClient client(port);
    client.send("GET http://" + host + ":" + originPort + "/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("ok")) << host;
  }
  waitForNoOpenConnections();
  EXPECT_TRUE(events().empty()) << events().front().dump();

  {
    LoopbackClient client(port);
    client.send("GET http://Other.Test.:" + originPort + "/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("ok"));
  }
  waitForNoOpenConnections();
  const auto recordedEvents = events();
  ASSERT_FALSE(recordedEvents.empty());
  EXPECT_EQ(recordedEvents.front()["remoteHost"], "Other.Test.");
}

// A name goes to the resolver as the client wrote it: "intranet.test." names that host alone,
// where the resolver's search domains may extend "intranet.test" into another. The capture rules
// still compare every spelling in its canonical form.
TEST_F(PlainHTTPThroughProxy, NamesAreLookedUpAsWrittenAndMatchedByRulesInTheirCanonicalForm) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("ok"), {}}; });
  struct Asked {
    std::mutex mutex;
    std::vector<std::string> names;
  };
  const auto asked = std::make_shared<Asked>();
  server->setHostResolver([asked](const std::string& host) -> std::vector<sockaddr_storage> {
    std::lock_guard lock(asked->mutex);
    asked->names.push_back(host);
    return {loopbackAddress()};
  });
  start({{"tcp", "domain", "intranet.test", "none"}});
  const std::string originPort = std::to_string(origin.port());
  const std::string requests[] = {
      "GET http://Intranet.Test.:" + originPort + "/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "GET http://intranet.test:" + originPort + "/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: INTRANET.TEST.:" + originPort + "\r\nConnection: close\r\n\r\n",
  };
  for (const auto& request : requests) {
    LoopbackClient client(port);
    client.send(request);
    EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("ok")) << request;
  }
  waitForNoOpenConnections();
  EXPECT_TRUE(events().empty()) << "every spelling matches the rule";
  std::lock_guard lock(asked->mutex);
  EXPECT_EQ(asked->names, (std::vector<std::string>{"Intranet.Test.", "intranet.test", "INTRANET.TEST."}));
}

// A header line some origin would read as a field the proxy never saw, framing fields above all: a
// white-space line before the first field, white space between a name and its colon, a name that
// is no token. The request is refused with 400 before anything is connected; behind a request that
// goes on, it gets the same 400 after that request's answer, and never reaches the origin. Near
// misses go on as written.
TEST_F(PlainHTTPThroughProxy, RequestsWithMalformedHeaderLinesAreRefusedAndNeverReachTheOrigin) {
  LoopbackOrigin origin(LoopbackOrigin::Mode::keepAliveIgnoringClose, [](const LoopbackOrigin::Request&) {
    return LoopbackOrigin::Reply{LoopbackOrigin::keepAliveResponse("served"), {}};
  });
  start();
  const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  const std::string host = "Host: " + authority;
  const std::string requestLines[] = {"POST http://" + authority + "/upload HTTP/1.1", "POST /upload HTTP/1.1"};
  // Each with the body "0\r\n\r\n" after it: read by its Content-Length, or by a chunked coding an
  // origin might find where the proxy found none.
  const std::string malformed[] = {
      " Transfer-Encoding: chunked\r\n" + host,
      "\tX-Trial: value\r\n" + host,
      host + "\r\nX-Trial : value",
      host + "\r\nX-Trial\t: value",
      host + "\r\nTransfer-Encoding : chunked",
      host + "\r\nX Trial: value",
  };
  const std::string wellFormed[] = {
      host + "\r\nX-Trial: a value  with\tblanks",
      host + "\r\nX-Trial:\tvalue",
      "X-Trial:value\r\n" + host,
  };
  const auto request = [](const std::string& requestLine, const std::string& lines) {
    return requestLine + "\r\n" + lines + "\r\nContent-Length: 5\r\n\r\n0\r\n\r\n";
  };
  for (const auto& requestLine : requestLines) {
    for (const auto& lines : malformed) {
      LoopbackClient client(port);
      client.send(request(requestLine, lines));
      EXPECT_EQ(client.readToEnd(), kBadRequestAnswer) << requestLine << " / " << lines;
    }
  }
  EXPECT_EQ(origin.acceptedCount(), 0u);

  const std::string served = LoopbackOrigin::keepAliveResponse("served");
  std::size_t forwarded = 0;
  for (const auto& requestLine : requestLines) {
    for (const auto& lines : wellFormed) {
      LoopbackClient client(port);
      client.send(request(requestLine, lines));
      EXPECT_EQ(client.readExactly(served.size()), served) << requestLine << " / " << lines;
      const auto requests = origin.requests();
      ASSERT_EQ(requests.size(), ++forwarded);
      EXPECT_NE(requests.back().head.find("\r\n" + lines + "\r\nContent-Length: 5\r\n\r\n"), std::string::npos)
          << requests.back().head;
    }
    // Behind one that goes on, the same 400 comes once that one's answer is out.
    for (const auto& lines : malformed) {
      LoopbackClient client(port);
      client.send(request(requestLine, wellFormed[0]) + request(requestLine, lines));
      EXPECT_EQ(client.readToEnd(), served + kBadRequestAnswer) << requestLine << " / " << lines;
      ASSERT_EQ(origin.requests().size(), ++forwarded) << requestLine << " / " << lines;
    }
  }
  waitForNoOpenConnections();
}

// A head whose lines end in a bare LF is read, as RFC 9112 lets a recipient read it, and reaches
// the origin as the lines the proxy read, each ended with CR LF. Field values with bytes above 0x7F
// (obs-text: Latin-1 cookies and names) reach it unchanged, in absolute and origin form. What is
// recorded is what the origin got. A CR that ends no line is refused with 400 at once, while the
// client still waits with its side open.
TEST_F(PlainHTTPThroughProxy, BareLineFeedsAndObsTextReachTheOriginAsTheProxyReadThem) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("ok"), {}}; });
  start();
  const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  const struct {
    std::string sent;
    std::string reachesOrigin;
  } cases[] = {
      {"GET http://" + authority + "/bare HTTP/1.1\nHost: " + authority + "\n\n",
       "GET /bare HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"},
      {"\nGET /bare HTTP/1.1\nHost: " + authority + "\nX-Mixed: 1\r\n\n",
       "GET /bare HTTP/1.1\r\nHost: " + authority + "\r\nX-Mixed: 1\r\n\r\n"},
      {"GET http://" + authority + "/latin HTTP/1.1\r\nHost: " + authority + "\r\nX-Name: caf\xe9\r\n\r\n",
       "GET /latin HTTP/1.1\r\nHost: " + authority + "\r\nX-Name: caf\xe9\r\n\r\n"},
      {"GET /latin HTTP/1.1\r\nHost: " + authority + "\r\nCookie: n=\xff\xfe\x80\r\n\r\n",
       "GET /latin HTTP/1.1\r\nHost: " + authority + "\r\nCookie: n=\xff\xfe\x80\r\n\r\n"},
  };
  std::string allForwarded;
  for (const auto& c : cases) {
    LoopbackClient client(port);
    ASSERT_TRUE(client.send(c.sent));
    EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("ok")) << c.sent;
    ASSERT_FALSE(origin.requests().empty());
    EXPECT_EQ(origin.requests().back().head, c.reachesOrigin);
    allForwarded += c.reachesOrigin;
  }
  EXPECT_EQ(origin.requests().size(), std::size(cases));
  waitForNoOpenConnections();
  EXPECT_EQ(recorded("outbound"), allForwarded);

  LoopbackClient refused(port);
  ASSERT_TRUE(refused.send("GET http://" + authority + "/ HTTP/1.1\nHost: " + authority + "\nX-Trial: a\rb\n\n"));
  EXPECT_EQ(refused.readExactly(kBadRequestAnswer.size()), kBadRequestAnswer);
  EXPECT_EQ(origin.requests().size(), std::size(cases));
}

// A client that ends its sending side after its request still gets an answer that takes longer
// than the quiet limit of a half-open connection.
TEST_F(PlainHTTPThroughProxy, AHalfClosedClientStillGetsASlowAnswer) {
  LoopbackOrigin slow([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("late"), 12s}; });
  start();
  LoopbackClient client(port, 20s);
  client.send("GET http://127.0.0.1:" + std::to_string(slow.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
  client.shutdownSending();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("late"));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 11s);
  waitForNoOpenConnections();
}

// The address of a socket listening on 127.0.0.1 that accepts nothing, its queue already full: a
// connect to it stays under way (its SYNs go unanswered) until the test opens it. Opened, it
// accepts every connection from then on and answers as LoopbackOrigin's echoAfterEnd does: what
// came, once the peer has ended its side.
class FullListener {
 public:
  FullListener() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_.get(), 0);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // One connection fills the queue of a listener with no backlog; the next one stays unanswered.
    for (int i = 0; i < 2; ++i) {
      fillers_.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(fillers_.back().get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
      sockaddr_in local{};
      socklen_t localLength = sizeof local;
      ::getsockname(fillers_.back().get(), reinterpret_cast<sockaddr*>(&local), &localLength);
      fillerPorts_.push_back(ntohs(local.sin_port));
    }
  }
  ~FullListener() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
  }
  std::uint16_t port() const { return port_; }

  // Connect attempts towards the listener still waiting for its answer, its own fillers aside, as
  // the kernel's socket table shows them: the proxy's attempt while it is under way.
  std::size_t attemptsUnderWay() const {
    constexpr int kSynSent = 2;
    std::size_t count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream lines(table);
      std::string line;
      std::getline(lines, line);  // the column names
      while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto portOf = [](const std::string& address) {
          return static_cast<std::uint16_t>(std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16));
        };
        if (remote.empty() || std::stoi(state, nullptr, 16) != kSynSent || portOf(remote) != port_) continue;
        if (std::find(fillerPorts_.begin(), fillerPorts_.end(), portOf(local)) == fillerPorts_.end()) ++count;
      }
    }
    return count;
  }
  bool waitForAttemptsUnderWay(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (attemptsUnderWay() != count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return attemptsUnderWay() == count;
  }

  // Lets the attempts still under way in: they connect with their next SYN.
  void open() {
    fillers_.clear();
    acceptor_ = std::thread([this] {
      while (!stopping_) {
        pollfd ready{listener_.get(), POLLIN, 0};
        if (::poll(&ready, 1, 50) != 1) continue;
        FileDescriptor accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted) continue;
        const timeval limit{static_cast<time_t>(kWait.count()), 0};
        setsockopt(accepted.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string received;
        char buffer[4096];
        for (ssize_t count; (count = ::recv(accepted.get(), buffer, sizeof buffer, 0)) > 0;) received.append(buffer, count);
        if (!received.empty()) nimbra::testing::sendAll(accepted.get(), received);
        std::lock_guard lock(mutex_);
        if (!received.empty()) echoed_.push_back(received);
      }
    });
  }
  // What the connections accepted since `open` sent, in order (those that sent nothing left out).
  std::vector<std::string> echoed() const {
    std::lock_guard lock(mutex_);
    return echoed_;
  }

 private:
  FileDescriptor listener_;
  std::vector<FileDescriptor> fillers_;
  std::vector<std::uint16_t> fillerPorts_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> echoed_;
  std::thread acceptor_;
};

// Names "held-N.test" wait until the test lets them go (each its own, since lookups of one name
// share a call); "unanswered.test" answers at once with 127.0.0.1. Both count the times they are
// asked, so a test knows that a connection waits for its lookup.
class HeldNames {
 public:
  LocalHTTPProxyServer::HostResolver resolver() {
    return [gate = gate_](const std::string& host) -> std::vector<sockaddr_storage> {
      const bool held = host.starts_with("held-");
      if (held || host == "unanswered.test") {
        std::unique_lock lock(gate->mutex);
        ++gate->asked;
        gate->changed.notify_all();
        if (held) gate->changed.wait(lock, [&] { return gate->open; });
      }
      return {loopbackAddress()};
    };
  }
  int asked() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->asked;
  }
  bool waitUntilAsked(int times) {
    std::unique_lock lock(gate_->mutex);
    return gate_->changed.wait_for(lock, kWait, [&] { return gate_->asked >= times; });
  }
  // Every held lookup answers now, to whoever still waits.
  void open() {
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->changed.notify_all();
  }
  ~HeldNames() { open(); }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int asked = 0;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// A client that leaves while its upstream's name is looked up, or while its connect is under way,
// is noticed then: its connection ends at once, not at the lookup's or the attempt's limit, and
// nothing of its request reaches the origin. Leaving is a reset; a client that only half-closes
// after a plain request whose body is incomplete gets 400 at once, since that body can never be
// complete. (One that half-closes after a whole request is still served: see
// AHalfClosedClientStillGetsASlowAnswer and AHalfClosedConnectIsServedOnceItsTunnelIsOpen.)
TEST_F(PlainHTTPThroughProxy, AClientThatLeavesWhileItsUpstreamIsReachedSendsItNothing) {
  std::atomic<int> reached{0};
  LoopbackAcceptLoop origin("origin", [&](int fd) {
    char byte = 0;
    if (::recv(fd, &byte, 1, 0) > 0) ++reached;
  });
  FullListener unanswered;
  HeldNames names;
  server->setHostResolver(names.resolver());
  start();

  const std::string originPort = std::to_string(origin.port());
  const std::string unansweredPort = std::to_string(unanswered.port());
  const std::string connectBytes = "\x16\x03\x01 hello";
  const struct {
    std::string name;
    std::string request;
    bool halfCloses;  // ends its side and waits for the answer, rather than leaving with a reset
    bool duringLookup;
  } cases[] = {
      {"a GET left with a reset during the lookup", "GET http://held-1.test:" + originPort + "/ HTTP/1.1\r\nHost: x\r\n\r\n",
       false, true},
      {"a CONNECT with tunnel bytes left with a reset during the lookup",
       "CONNECT held-2.test:" + originPort + " HTTP/1.1\r\n\r\n" + connectBytes, false, true},
      {"a POST half-closed before its body is complete, during the lookup",
       "POST http://held-3.test:" + originPort + "/ HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\npart", true, true},
      {"a GET left with a reset during the connect",
       "GET http://unanswered.test:" + unansweredPort + "/ HTTP/1.1\r\nHost: x\r\n\r\n", false, false},
      {"a CONNECT with tunnel bytes left with a reset during the connect",
       "CONNECT unanswered.test:" + unansweredPort + " HTTP/1.1\r\n\r\n" + connectBytes, false, false},
      {"a POST half-closed before its body is complete, during the connect",
       "POST http://unanswered.test:" + unansweredPort + "/ HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\npart", true,
       false},
  };
  for (const auto& c : cases) {
    const int askedBefore = names.asked();
    auto client = std::make_unique<LoopbackClient>(port);
    ASSERT_TRUE(client->send(c.request)) << c.name;
    // Wait until the connection is in the stage the case is about: its lookup asked for, or its
    // connect attempt under way.
    ASSERT_TRUE(names.waitUntilAsked(askedBefore + 1)) << c.name;
    if (!c.duringLookup) {
      ASSERT_TRUE(unanswered.waitForAttemptsUnderWay(1)) << c.name;
    }
    const auto left = std::chrono::steady_clock::now();
    if (c.halfCloses) {
      client->shutdownSending();
      EXPECT_EQ(client->readToEnd(), kBadRequestAnswer) << c.name;
    } else {
      const linger reset{1, 0};
      setsockopt(client->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    client.reset();
    // Left unnoticed, the connection would wait for the lookup's or the attempt's limit.
    const auto deadline = left + ProxyConnectionMachine::kLookupTimeLimit - 2s;
    while (server->openConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server->openConnectionCount(), 0u) << c.name;
    // The attempt went with it: its first packet never answered, it never carried a byte.
    EXPECT_EQ(unanswered.attemptsUnderWay(), 0u) << c.name;
  }
  // The held lookups answer now, to nobody.
  names.open();
  // A request sent after them goes through, and is the only one the origin ever gets.
  LoopbackClient after(port);
  ASSERT_TRUE(after.send("GET http://127.0.0.1:" + originPort + "/ HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (reached.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(reached.load(), 1);
}

// A CONNECT whose head is complete is a complete request: a client that sends its first tunnel
// bytes with the head and then ends its side while the upstream is looked up or connected still
// gets "200 Connection Established", its bytes reach the origin, its end follows them, and the
// origin's answer comes back through the tunnel.
TEST_F(PlainHTTPThroughProxy, AHalfClosedConnectIsServedOnceItsTunnelIsOpen) {
  LoopbackOrigin echo(LoopbackOrigin::Mode::echoAfterEnd);
  FullListener unanswered;
  HeldNames names;
  server->setHostResolver(names.resolver());
  start();
  const std::string bytes = "\x16\x03\x01 first tunnel bytes";
  const std::string established(kConnectEstablishedResponse);

  // During the lookup: the name answers once the client has ended its side.
  {
    LoopbackClient client(port, 20s);
    ASSERT_TRUE(client.send("CONNECT held-1.test:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n" + bytes));
    ASSERT_TRUE(names.waitUntilAsked(1));
    client.shutdownSending();
    ASSERT_TRUE(client.staysSilent(100ms)) << "nothing is answered before the tunnel is open";
    names.open();
    EXPECT_EQ(client.readToEnd(), established + bytes);
  }
  // During the connect: the listener lets the attempt in once the client has ended its side.
  {
    LoopbackClient client(port, 20s);
    ASSERT_TRUE(client.send("CONNECT unanswered.test:" + std::to_string(unanswered.port()) + " HTTP/1.1\r\n\r\n" + bytes));
    ASSERT_TRUE(unanswered.waitForAttemptsUnderWay(1));
    client.shutdownSending();
    ASSERT_TRUE(client.staysSilent(100ms)) << "nothing is answered before the tunnel is open";
    unanswered.open();
    EXPECT_EQ(client.readToEnd(), established + bytes);
    EXPECT_EQ(unanswered.echoed(), std::vector<std::string>{bytes});
  }
  waitForNoOpenConnections();
}

// What the proxy cannot pass on is refused with 400 however far into a connection it comes: a
// chunked body whose size is not a number, and a later request whose head is over the limit.
TEST_F(PlainHTTPThroughProxy, ARequestThatCannotBePassedOnIsRefusedWith400AndTheConnectionEnds) {
  LoopbackOrigin origin(LoopbackOrigin::Mode::keepAliveIgnoringClose, [](const LoopbackOrigin::Request&) {
    return LoopbackOrigin::Reply{LoopbackOrigin::keepAliveResponse("first"), {}};
  });
  start();
  const std::string target = "http://127.0.0.1:" + std::to_string(origin.port()) + "/";
  const std::string get = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
  const struct {
    std::string name;
    std::string first;  // sent, and answered, before `then`
    std::string then;
  } cases[] = {
      {"a chunk size that is not a number", "",
       "POST " + target + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nnot-a-size\r\nbody\r\n0\r\n\r\n"},
      {"the same in a second request", get,
       "POST " + target + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\nzz\r\n"},
      {"a second head over the limit", get,
       "GET " + target + " HTTP/1.1\r\nX-Filler: " + std::string(kRequestHeadLimitBytes, 'a') + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    LoopbackClient client(port, 20s);
    std::string expected = kBadRequestAnswer;
    if (!c.first.empty()) {
      ASSERT_TRUE(client.send(c.first)) << c.name;
      const std::string answer = LoopbackOrigin::keepAliveResponse("first");
      ASSERT_EQ(client.readExactly(answer.size()), answer) << c.name;
    }
    ASSERT_TRUE(client.send(c.then)) << c.name;
    // The answer comes without the client ending its side: the proxy does not wait for more.
    EXPECT_EQ(client.readToEnd(), expected) << c.name;
  }
  waitForNoOpenConnections();
}

}  // namespace
}  // namespace nimbra
