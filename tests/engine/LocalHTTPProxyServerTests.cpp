#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "engine/CompletionDelivery.h"
#include "engine/LocalHTTPProxyServer.h"
#include "platform/ManualExecutor.h"
#include "platform/Base64.h"
#include "platform/FileDescriptor.h"
#include "tests/support/CurlCommand.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackOrigin.h"
#include "tests/support/LoopbackTlsOrigin.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using nimbra::testing::LoopbackClient;
using nimbra::testing::LoopbackNginx;
using nimbra::testing::LoopbackOrigin;
using nimbra::testing::runCurl;
using Json = nlohmann::json;

constexpr auto kWait = 10s;

// One line per open descriptor and what it refers to, so a failed count shows what was left open.
std::string describeOpenDescriptors() {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    text += entry.path().filename().string() + " -> " + (error ? error.message() : target.string()) + "\n";
  }
  return text;
}
const std::string kBadRequestAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 15\r\nConnection: close\r\n\r\n"
    "400 Bad Request";
const std::string kLoopAnswer =
    "HTTP/1.1 403 Proxy loop detected\r\nContent-Type: text/plain\r\nContent-Length: 23\r\nConnection: close\r\n\r\n"
    "403 Proxy loop detected";
const std::string kBadGatewayAnswer =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: 15\r\nConnection: close\r\n\r\n"
    "502 Bad Gateway";
const std::string kEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string fileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string decoded(const Json& line) {
  if (!line.contains("payloadBase64")) return {};
  const auto bytes = base64Decode(line["payloadBase64"].get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<bad base64>");
}

class LocalProxyServer : public ::testing::Test {
 protected:
  LocalProxyConfiguration configuration(std::string defaultAction = "full") {
    LocalProxyConfiguration result;
    result.port = port;
    result.defaultCaptureAction = std::move(defaultAction);
    return result;
  }

  std::optional<ProxyError> startWith(LocalProxyConfiguration config) {
    std::promise<std::optional<ProxyError>> done;
    server.start(std::move(config), folder.path(), [&](std::optional<ProxyError> error) { done.set_value(error); });
    auto future = done.get_future();
    EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
    return future.get();
  }

  void start(std::string defaultAction = "full") { ASSERT_FALSE(startWith(configuration(std::move(defaultAction)))); }

  template <class Operation>
  void await(Operation operation) {
    std::promise<void> done;
    operation([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
  }

  void stop() {
    await([&](auto completion) { server.stop(completion); });
  }

  void flush() {
    await([&](auto completion) { server.flush(completion); });
  }

  void setPaused(bool paused) {
    await([&](auto completion) { server.setPaused(paused, completion); });
  }

  std::filesystem::path captureFile() const { return folder / "capture-events.jsonl"; }

  // Every line of the capture file, once every record handed over so far has been written.
  std::vector<Json> captureLines() {
    flush();
    std::vector<Json> lines;
    std::ifstream in(captureFile());
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  std::vector<Json> eventLines() {
    std::vector<Json> events;
    for (auto& line : captureLines()) {
      if (line["captureType"] != "capture-summary") events.push_back(std::move(line));
    }
    return events;
  }

  // Waits until the proxy has closed every client connection (they close right after a reply).
  void waitForNoOpenConnections() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (server.openConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server.openConnectionCount(), 0u);
  }

  std::string proxyURL() const { return "http://127.0.0.1:" + std::to_string(port); }

  nimbra::testing::TemporaryFolder folder;
  std::uint16_t port = nimbra::testing::unusedLoopbackPort();
  LocalHTTPProxyServer server;
};

TEST_F(LocalProxyServer, CurlGetsTheOriginsAnswerAndTheOriginGetsTheClientsLinesButNotTheProxys) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request& request) {
    return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("hello from origin, body " + request.body), {}};
  });
  start();
  const auto outcome = runCurl({"-sS", "-x", proxyURL(), "--proxy-user", "someone:secret", "-H", "Keep-Alive: timeout=5",
                                "-H", "Proxy-Connection: keep-alive", "--data-binary", "up",
                                "http://127.0.0.1:" + std::to_string(origin.port()) + "/path?q=1"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, "hello from origin, body up");

  const auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests[0].head;
  EXPECT_EQ(head.rfind("POST /path?q=1 HTTP/1.1\r\n", 0), 0u) << head;
  // The client's lines for the origin go on; its connection management with the proxy and its
  // credentials for the proxy never reach the origin, and nothing is added.
  EXPECT_NE(head.find("\r\nKeep-Alive: timeout=5\r\n"), std::string::npos) << head;
  for (const char* dropped : {"Proxy-Connection:", "Proxy-Authorization:", "\r\nConnection:"}) {
    EXPECT_EQ(head.find(dropped), std::string::npos) << dropped << " in " << head;
  }
  EXPECT_EQ(requests[0].body, "up");
  waitForNoOpenConnections();
}

TEST_F(LocalProxyServer, ARequestNamingItsHostOnlyInTheHostLineIsForwardedWithoutTheProxysLines) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("origin form"), {}}; });
  start();
  LoopbackClient client(port);
  client.send("GET /o?x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) +
              "\r\nConnection: keep-alive\r\nProxy-Authorization: Basic c2VjcmV0\r\n\r\n");
  EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("origin form"));
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].head,
            "GET /o?x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) + "\r\nConnection: keep-alive\r\n\r\n");
}

TEST_F(LocalProxyServer, HeadsWithoutAUsableTargetGet400) {
  start();
  const std::string cases[] = {
      "GARBAGE\r\n\r\n",
      "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n",
      "GET http://example.com:70000/ HTTP/1.1\r\nHost: example.com\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: \xff\xfe\r\n\r\n",
      "CONNECT ::1:443 HTTP/1.1\r\n\r\n",
      "CONNECT example.com:0 HTTP/1.1\r\n\r\n",
  };
  for (const auto& head : cases) {
    LoopbackClient client(port);
    ASSERT_TRUE(client.send(head));
    // Answered at once, without waiting for the client to close.
    EXPECT_EQ(client.readToEnd(), kBadRequestAnswer) << head;
  }
  // A client that ends before its head is complete.
  LoopbackClient early(port);
  early.send("GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n");
  early.shutdownSending();
  EXPECT_EQ(early.readToEnd(), kBadRequestAnswer);
  EXPECT_TRUE(eventLines().empty());
}

TEST_F(LocalProxyServer, AHeadIsCutOffOneBytePastTheLimit) {
  start();
  LoopbackClient client(port);
  const std::string start = "GET / HTTP/1.1\r\nX-Filler: ";
  ASSERT_TRUE(client.send(start + std::string(262144 - start.size(), 'a')));
  EXPECT_TRUE(client.staysSilent(300ms)) << "262,144 bytes may still become a head";
  ASSERT_TRUE(client.send("a"));
  EXPECT_EQ(client.readToEnd(), kBadRequestAnswer);

  // Far more than the limit: the answer still arrives whole rather than as a reset.
  LoopbackClient flood(port);
  std::thread sender([&] { flood.send(std::string(600000, 'x')); });
  EXPECT_EQ(flood.readUntil("400 Bad Request\r\n"), "HTTP/1.1 400 Bad Request\r\n");
  sender.join();
}

TEST_F(LocalProxyServer, TheProxysOwnPortIsRefusedWhateverNameLeadsThere) {
  start();
  const std::string own = std::to_string(port);
  const std::string requests[] = {
      "GET http://127.0.0.1:" + own + "/ HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET http://LOCALHOST:" + own + "/ HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET http://127.1:" + own + "/ HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET http://0.0.0.0:" + own + "/ HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET http://2130706433:" + own + "/ HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET http://[::ffff:127.0.0.1]:" + own + "/ HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.2:" + own + "\r\n\r\n",
      "CONNECT 127.1:" + own + " HTTP/1.1\r\n\r\n",
      "CONNECT [::1]:" + own + " HTTP/1.1\r\n\r\n",
  };
  for (const auto& request : requests) {
    LoopbackClient client(port);
    ASSERT_TRUE(client.send(request));
    EXPECT_EQ(client.readToEnd(), kLoopAnswer) << request;
  }
  const auto outcome = runCurl({"-sS", "-x", proxyURL(), "-w", "%{http_code}", "http://127.1:" + own + "/"});
  EXPECT_EQ(outcome.standardOutput, "403 Proxy loop detected403");

  // The same names at another port are ordinary targets.
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("fine"), {}}; });
  const auto other = runCurl({"-sS", "-x", proxyURL(), "http://127.1:" + std::to_string(origin.port()) + "/"});
  EXPECT_EQ(other.standardOutput, "fine") << other.standardError;
}

TEST_F(LocalProxyServer, AnUnreachableUpstreamGets502) {
  start();
  const std::string unused = std::to_string(nimbra::testing::unusedLoopbackPort());
  const auto outcome = runCurl({"-sS", "-x", proxyURL(), "-w", "%{http_code}", "http://127.0.0.1:" + unused + "/"});
  EXPECT_EQ(outcome.standardOutput, "502 Bad Gateway502");
  LoopbackClient client(port);
  client.send("CONNECT 127.0.0.1:" + unused + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.readToEnd(), kBadGatewayAnswer);
  EXPECT_TRUE(eventLines().empty()) << "nothing is recorded before an upstream exists";
}

TEST_F(LocalProxyServer, AConnectTunnelCarriesTlsByteForByteBothWays) {
  nimbra::testing::LoopbackTlsOrigin origin(folder.path());
  start();
  const std::string upload = randomBytes(300 * 1024, 7);
  std::ofstream(folder / "upload.bin", std::ios::binary) << upload;
  const auto outcome = runCurl({"-sS", "-p", "-x", proxyURL(), "--cacert", origin.certificateAuthorityFile().string(),
                                "--data-binary", "@" + (folder / "upload.bin").string(), "-o",
                                (folder / "download.bin").string(),
                                "https://localhost:" + std::to_string(origin.port()) + "/echo"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_TRUE(fileContents(folder / "download.bin") == upload) << "the echoed body differs from the upload";
  EXPECT_EQ(origin.servedCount(), 1u);

  waitForNoOpenConnections();
  const auto events = eventLines();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["captureType"], "transport-metadata");
  EXPECT_EQ(decoded(events[0]).rfind("CONNECT localhost:" + std::to_string(origin.port()) + " HTTP/1.1\r\n", 0), 0u);
  std::uint64_t outbound = 0, inbound = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["captureType"], "transport");
    EXPECT_EQ(events[i]["remoteHost"], "localhost");
    EXPECT_EQ(events[i]["connectionID"], events[0]["connectionID"]);
    (events[i]["direction"] == "outbound" ? outbound : inbound) += events[i]["length"].get<std::uint64_t>();
  }
  // TLS adds records and handshakes on top of the body in each direction.
  EXPECT_GT(outbound, upload.size());
  EXPECT_GT(inbound, upload.size());
}

TEST_F(LocalProxyServer, BytesSentWithTheConnectHeadGoFirstAndAClientsEndStillGetsTheAnswer) {
  LoopbackOrigin echo(LoopbackOrigin::Mode::echoAfterEnd);
  start();
  LoopbackClient client(port);
  ASSERT_TRUE(client.send("CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\nearly bytes"));
  EXPECT_EQ(client.readExactly(kEstablished.size()), kEstablished);
  ASSERT_TRUE(client.send(", later bytes"));
  client.shutdownSending();
  // The origin answers only after the client's end reached it; the answer still comes back.
  EXPECT_EQ(client.readToEnd(), "early bytes, later bytes");

  waitForNoOpenConnections();
  const auto events = eventLines();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(decoded(events[0]), "CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n")
      << "the head record holds the head alone; the early bytes are recorded as tunnel bytes";
  EXPECT_EQ(events[1]["captureType"], "transport");
  EXPECT_EQ(decoded(events[1]), "early bytes");
}

TEST_F(LocalProxyServer, AServersEndStillLetsTheClientFinishSending) {
  LoopbackOrigin greeter(LoopbackOrigin::Mode::greetThenHalfClose, "greeting");
  start();
  LoopbackClient client(port);
  ASSERT_TRUE(client.send("CONNECT 127.0.0.1:" + std::to_string(greeter.port()) + " HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(client.readToEnd(), kEstablished + "greeting");
  ASSERT_TRUE(client.send("sent after the server's end"));
  client.shutdownSending();
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (greeter.receivedAfterGreeting().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(greeter.receivedAfterGreeting().size(), 1u);
  EXPECT_EQ(greeter.receivedAfterGreeting()[0], "sent after the server's end");
  waitForNoOpenConnections();
}

TEST_F(LocalProxyServer, EachStartAppendsOneSummaryRecordAndReportsItsErrors) {
  EXPECT_FALSE(server.isRunning());
  start();
  EXPECT_TRUE(server.isRunning());
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("x"), {}}; });
  runCurl({"-sS", "-x", proxyURL(), "http://127.0.0.1:" + std::to_string(origin.port()) + "/"});
  flush();
  stop();
  EXPECT_FALSE(server.isRunning());
  const auto sizeBeforeSecondStart = std::filesystem::file_size(captureFile());
  start();
  const auto lines = captureLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front()["captureType"], "capture-summary");
  EXPECT_EQ(lines.front()["jsonlBytes"], 0u);
  EXPECT_EQ(lines.front()["proxyAddress"], "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(lines.back()["captureType"], "capture-summary");
  EXPECT_EQ(lines.back()["jsonlBytes"], sizeBeforeSecondStart);
  EXPECT_EQ(lines.back()["droppedEvents"], 0u);

  // Starting again while running replaces the run; the port stays taken by this server alone.
  start();
  EXPECT_TRUE(server.isRunning());

  LocalHTTPProxyServer other;
  auto config = configuration();
  std::promise<std::optional<ProxyError>> taken;
  other.start(config, folder / "other", [&](std::optional<ProxyError> error) { taken.set_value(error); });
  const auto takenError = taken.get_future().get();
  ASSERT_TRUE(takenError);
  EXPECT_EQ(takenError->kind(), ProxyError::Kind::listenerFailed);
  EXPECT_EQ(takenError->localizedDescription(), "无法启动本地代理：端口 " + std::to_string(config.port) + " 已被其他程序占用");
  EXPECT_FALSE(other.isRunning());

  config.port = 0;
  std::promise<std::optional<ProxyError>> zero;
  other.start(config, folder / "other", [&](std::optional<ProxyError> error) { zero.set_value(error); });
  const auto zeroError = zero.get_future().get();
  ASSERT_TRUE(zeroError);
  EXPECT_EQ(zeroError->kind(), ProxyError::Kind::invalidPort);
  EXPECT_EQ(zeroError->localizedDescription(), "本地代理端口无效。");

  std::ofstream(folder / "a-file") << "not a folder";
  config.port = nimbra::testing::unusedLoopbackPort();
  std::promise<std::optional<ProxyError>> unwritable;
  other.start(config, folder / "a-file" / "below", [&](std::optional<ProxyError> error) { unwritable.set_value(error); });
  const auto unwritableError = unwritable.get_future().get();
  ASSERT_TRUE(unwritableError);
  EXPECT_EQ(unwritableError->kind(), ProxyError::Kind::system);
  EXPECT_EQ(unwritableError->localizedDescription(),
            "无法使用 Nimbra Zorve 的数据文件夹“" + (folder / "a-file" / "below").string() + "”：“" +
                (folder / "a-file").string() + "”不是文件夹。");
}

TEST_F(LocalProxyServer, CompletionsCanBeDeliveredOnTheMainThread) {
  ManualExecutor mainThread;
  std::optional<std::thread::id> startedOn, stoppedOn;
  bool succeeded = false;
  server.start(configuration(), folder.path(),
               deliveredOn(mainThread, [&](std::optional<ProxyError> error) {
                 succeeded = !error;
                 startedOn = std::this_thread::get_id();
               }));
  ASSERT_TRUE(mainThread.runUntil([&] { return startedOn.has_value(); }, kWait));
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(*startedOn, std::this_thread::get_id());
  server.stop(deliveredOn(mainThread, [&] { stoppedOn = std::this_thread::get_id(); }));
  ASSERT_TRUE(mainThread.runUntil([&] { return stoppedOn.has_value(); }, kWait));
  EXPECT_EQ(*stoppedOn, std::this_thread::get_id());
}

TEST_F(LocalProxyServer, OperationsWithoutARunCompleteAndChangeNothing) {
  stop();
  setPaused(true);
  flush();
  std::promise<std::error_code> cleared;
  server.clearCapture([&](std::error_code error) { cleared.set_value(error); });
  EXPECT_FALSE(cleared.get_future().get());
  EXPECT_FALSE(std::filesystem::exists(captureFile()));
  EXPECT_FALSE(server.isRunning());
}

struct ActionCase {
  std::string action;
  bool isConnect;
};

void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.action << (c.isConnect ? " CONNECT" : " plain HTTP"); }

class CaptureRecordsOfEachPath : public LocalProxyServer, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(CaptureRecordsOfEachPath, HoldExactlyWhatTheActionKeeps) {
  const auto& [action, isConnect] = GetParam();
  const std::string body(70000, 'b');  // longer than one record's payload limit
  LoopbackOrigin http([&](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse(body), {}}; });
  LoopbackOrigin echo(LoopbackOrigin::Mode::echoAfterEnd);
  start(action);

  std::string sent, received;
  if (isConnect) {
    LoopbackClient client(port);
    const std::string head = "CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n";
    client.send(head);
    ASSERT_EQ(client.readExactly(kEstablished.size()), kEstablished);
    sent = "tunnelled bytes";
    client.send(sent);
    client.shutdownSending();
    received = client.readToEnd();
    EXPECT_EQ(received, sent);
    sent = head + sent;  // the head record comes first
  } else {
    LoopbackClient client(port);
    client.send("GET http://127.0.0.1:" + std::to_string(http.port()) + "/x HTTP/1.1\r\nHost: h\r\n\r\n");
    received = client.readToEnd();
    EXPECT_EQ(received, LoopbackOrigin::okResponse(body));
    sent = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n";
  }
  waitForNoOpenConnections();
  const auto events = eventLines();
  if (action == "none") {
    EXPECT_TRUE(events.empty());
    return;
  }
  ASSERT_FALSE(events.empty());
  const std::string expectedType = action == "metadata" ? "transport-metadata" : isConnect ? "transport" : "http";
  std::uint64_t outboundLength = 0, inboundLength = 0;
  std::string outboundPayload, inboundPayload;
  std::size_t outboundRecords = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& event = events[i];
    const bool isHeadRecord = isConnect && i == 0;
    EXPECT_EQ(event["captureType"], isHeadRecord ? "transport-metadata" : expectedType) << event.dump();
    EXPECT_EQ(event["metadataOnly"], action == "metadata");
    EXPECT_EQ(event["captureAction"], action == "metadata" ? "metadata" : "full");
    EXPECT_EQ(event["protocol"], "TCP");
    EXPECT_EQ(event["remoteHost"], "127.0.0.1");
    EXPECT_EQ(event["decrypted"], false);
    const auto length = event["length"].get<std::uint64_t>();
    if (action == "metadata") {
      EXPECT_EQ(event["capturedLength"], 0u);
      EXPECT_FALSE(event.contains("payloadBase64"));
    } else {
      EXPECT_EQ(event["capturedLength"], std::min<std::uint64_t>(length, 65536));
      EXPECT_EQ(event["truncated"], length > 65536);
    }
    if (event["direction"] == "outbound") {
      ++outboundRecords;
      outboundLength += length;
      outboundPayload += decoded(event);
    } else {
      inboundLength += length;
      inboundPayload += decoded(event);
    }
  }
  // The forwarded plain-HTTP request is recorded once: its upload is not counted twice.
  EXPECT_EQ(outboundLength, sent.size());
  EXPECT_EQ(inboundLength, received.size());
  if (!isConnect) {
    EXPECT_EQ(outboundRecords, 1u);
  }
  if (action == "full") {
    EXPECT_EQ(outboundPayload, sent);
    if (isConnect) {
      EXPECT_EQ(inboundPayload, received);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, CaptureRecordsOfEachPath,
                         ::testing::Values(ActionCase{"full", false}, ActionCase{"full", true},
                                           ActionCase{"metadata", false}, ActionCase{"metadata", true},
                                           ActionCase{"none", false}, ActionCase{"none", true}),
                         [](const auto& info) {
                           return info.param.action + (info.param.isConnect ? "_connect" : "_plain_http");
                         });

class RecordedChunkSize : public LocalProxyServer, public ::testing::WithParamInterface<std::string> {};

// Relay reads grow while they fill their buffer, but a recorded chunk never outgrows one record's
// payload limit, in either direction, whether the payload is kept or only its length.
TEST_P(RecordedChunkSize, StaysWithinTheRecordLimitInBothDirections) {
  LoopbackOrigin echo(LoopbackOrigin::Mode::echoAfterEnd);
  start(GetParam());
  constexpr std::size_t kTransferBytes = 8 * 1024 * 1024;
  LoopbackClient client(port, 20s);
  ASSERT_TRUE(client.send("CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n"));
  ASSERT_EQ(client.readExactly(kEstablished.size()), kEstablished);
  ASSERT_TRUE(client.send(randomBytes(kTransferBytes, 7)));
  client.shutdownSending();
  ASSERT_EQ(client.readToEnd().size(), kTransferBytes);
  waitForNoOpenConnections();

  std::uint64_t upload = 0, download = 0, largest = 0;
  for (const auto& event : eventLines()) {
    const auto length = event["length"].get<std::uint64_t>();
    largest = std::max(largest, length);
    if (event["direction"] == "outbound") upload += length;
    if (event["direction"] == "inbound") download += length;
  }
  EXPECT_LE(largest, 65536u);
  EXPECT_GT(upload, kTransferBytes);  // the head record comes on top
  EXPECT_EQ(download, kTransferBytes);
}

INSTANTIATE_TEST_SUITE_P(RecordingActions, RecordedChunkSize, ::testing::Values("full", "metadata"));

TEST_F(LocalProxyServer, PauseStopsRecordsWhileTrafficKeepsFlowing) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request& request) {
    return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("answer to " + request.head.substr(0, 6)), {}};
  });
  start();
  const std::string url = "http://127.0.0.1:" + std::to_string(origin.port());
  setPaused(true);
  EXPECT_EQ(runCurl({"-sS", "-x", proxyURL(), url + "/p"}).standardOutput, "answer to GET /p");
  waitForNoOpenConnections();
  EXPECT_TRUE(eventLines().empty());
  setPaused(false);
  EXPECT_EQ(runCurl({"-sS", "-x", proxyURL(), url + "/r"}).standardOutput, "answer to GET /r");
  waitForNoOpenConnections();
  const auto events = eventLines();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(decoded(events[0]).rfind("GET /r HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(server.droppedEvents(), 0u);
}

TEST_F(LocalProxyServer, ClearingEmptiesTheFileWhileRunning) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("x"), {}}; });
  start();
  runCurl({"-sS", "-x", proxyURL(), "http://127.0.0.1:" + std::to_string(origin.port()) + "/"});
  waitForNoOpenConnections();
  ASSERT_FALSE(eventLines().empty());
  std::promise<std::error_code> cleared;
  server.clearCapture([&](std::error_code error) { cleared.set_value(error); });
  EXPECT_FALSE(cleared.get_future().get());
  EXPECT_TRUE(captureLines().empty());
}

TEST_F(LocalProxyServer, StoppingClosesOpenConnections) {
  LoopbackOrigin silent(LoopbackOrigin::Mode::neverRead);
  start();
  LoopbackClient client(port);
  client.send("CONNECT 127.0.0.1:" + std::to_string(silent.port()) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.readExactly(kEstablished.size()), kEstablished);
  EXPECT_EQ(server.openConnectionCount(), 1u);
  stop();
  EXPECT_EQ(client.readToEnd(), "");
  EXPECT_EQ(server.openConnectionCount(), 0u);
}

// A stop that first lets the writer's backlog reach the file refuses new clients meanwhile,
// while the connections already open go on until the stop.
TEST_F(LocalProxyServer, AfterAcceptingStopsNewClientsAreRefusedAndOpenConnectionsGoOn) {
  LoopbackOrigin echo(LoopbackOrigin::Mode::echoAfterEnd);
  start();
  LoopbackClient open(port);
  ASSERT_TRUE(open.send("CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n"));
  ASSERT_EQ(open.readExactly(kEstablished.size()), kEstablished);
  await([&](auto completion) { server.stopAccepting(completion); });
  EXPECT_FALSE(nimbra::testing::connectLoopback(port)) << "nothing listens any more";
  ASSERT_TRUE(open.send("still relayed"));
  open.shutdownSending();
  EXPECT_EQ(open.readToEnd(), "still relayed");
  flush();
  EXPECT_EQ(decoded(eventLines().back()), "still relayed");
  stop();
}

TEST_F(LocalProxyServer, ASlowOrStalledUpstreamHoldsUpNoOtherConnection) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request& request) {
    const bool slow = request.head.rfind("GET /slow", 0) == 0;
    return LoopbackOrigin::Reply{LoopbackOrigin::okResponse(slow ? "slow" : "fast"), slow ? 2000ms : 0ms};
  });
  LoopbackOrigin stalled(LoopbackOrigin::Mode::neverRead);
  start();
  const std::string url = "http://127.0.0.1:" + std::to_string(origin.port());

  auto slow = std::async(std::launch::async, [&] { return runCurl({"-sS", "-x", proxyURL(), url + "/slow"}).standardOutput; });
  // A client pushing far more than the stalled upstream takes: the proxy stops reading it once its
  // bytes wait, instead of buffering them or blocking its thread.
  LoopbackClient pusher(port, 1000ms);
  pusher.send("CONNECT 127.0.0.1:" + std::to_string(stalled.port()) + " HTTP/1.1\r\n\r\n");
  ASSERT_EQ(pusher.readExactly(kEstablished.size()), kEstablished);
  EXPECT_FALSE(pusher.send(std::string(32 * 1024 * 1024, 'p'))) << "the push should stall, not be swallowed";

  for (int i = 0; i < 10; ++i) {
    const auto began = std::chrono::steady_clock::now();
    LoopbackClient client(port);
    client.send("GET " + url + "/fast HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("fast"));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1000ms);
  }
  EXPECT_EQ(slow.get(), "slow");
}

TEST_F(LocalProxyServer, TenThousandConnectionsLeaveNoDescriptorOpen) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("ok"), {}}; });
  start("none");
  const std::string originTarget = "http://127.0.0.1:" + std::to_string(origin.port()) + "/";
  const std::string unused = std::to_string(nimbra::testing::unusedLoopbackPort());
  // Warm up once so that lazily opened descriptors (resolver files, epoll) are in the baseline.
  {
    LoopbackClient client(port);
    client.send("GET " + originTarget + " HTTP/1.1\r\nHost: x\r\n\r\n");
    client.readToEnd();
  }
  // The origin closes its side on its own thread after the proxy's close: wait for that too, or a
  // socket on its way out would count in the baseline.
  const auto waitForOriginToClose = [&] {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (origin.openConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(origin.openConnectionCount(), 0u);
  };
  waitForNoOpenConnections();
  waitForOriginToClose();
  const std::size_t baseline = nimbra::testing::openDescriptorCount();
  const auto baselineDescriptors = describeOpenDescriptors();

  constexpr int kThreads = 8, kPerThread = 1250;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        LoopbackClient client(port);
        std::string request, expected;
        switch ((t + i) % 4) {
          case 0:
          case 1:
            request = "GET " + originTarget + " HTTP/1.1\r\nHost: x\r\n\r\n";
            expected = LoopbackOrigin::okResponse("ok");
            break;
          case 2:
            request = "NONSENSE\r\n\r\n";
            expected = kBadRequestAnswer;
            break;
          default:
            request = "GET http://127.0.0.1:" + unused + "/ HTTP/1.1\r\nHost: x\r\n\r\n";
            expected = kBadGatewayAnswer;
        }
        client.send(request);
        if (client.readToEnd() != expected) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  waitForNoOpenConnections();
  waitForOriginToClose();
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (nimbra::testing::openDescriptorCount() > baseline && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(nimbra::testing::openDescriptorCount(), baseline)
      << "before:\n" << baselineDescriptors << "after:\n" << describeOpenDescriptors();
}

// A head is read as HTTP reads it: a line ends at LF, with or without a CR before it, and the
// origin gets the lines the proxy read, each ended with CR LF.
TEST_F(LocalProxyServer, OnlyLFEndsAHeaderLineOnItsWayToTheOrigin) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("ok"), {}}; });
  start();
  const std::string target = "http://127.0.0.1:" + std::to_string(origin.port()) + "/";
  LoopbackClient client(port);
  client.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nX-Name: a\xE2\x80\xA8" "Cookie: injected=1\r\n\r\n");
  EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("ok"));
  ASSERT_EQ(origin.requests().size(), 1u);
  const std::string head = origin.requests()[0].head;
  EXPECT_NE(head.find("\r\nX-Name: a\xE2\x80\xA8" "Cookie: injected=1\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("\r\nCookie:"), std::string::npos) << head;

  LoopbackClient split(port);
  split.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nX-Name: a\nCookie: seen=1\r\n\r\n");
  EXPECT_EQ(split.readToEnd(), LoopbackOrigin::okResponse("ok"));
  ASSERT_EQ(origin.requests().size(), 2u);
  EXPECT_EQ(origin.requests()[1].head, "GET / HTTP/1.1\r\nHost: x\r\nX-Name: a\r\nCookie: seen=1\r\n\r\n");

  // What a program on the way might take for a line end is refused before any upstream exists.
  for (const std::string character : {"\v", "\f", "\r", "\x1b"}) {
    LoopbackClient refused(port);
    refused.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nX-Name: a" + character + "Cookie: injected=1\r\n\r\n");
    EXPECT_EQ(refused.readToEnd(), kBadRequestAnswer) << static_cast<int>(character[0]);
  }
  EXPECT_EQ(origin.acceptedCount(), 2u);
}

// The resolver would read the host only up to the NUL, and the capture rules, the decryption lists
// and the record would all see another host than the one connected to.
TEST_F(LocalProxyServer, AHostWithAControlCharacterIsRefusedAndNeverConnected) {
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("ok"), {}}; });
  start();
  const std::string originPort = std::to_string(origin.port());
  const std::string host = "127.0.0.1\0.bank.example.com"s;
  const std::string requests[] = {
      "CONNECT " + host + ":" + originPort + " HTTP/1.1\r\n\r\n",
      "GET http://" + host + ":" + originPort + "/ HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: " + host + ":" + originPort + "\r\n\r\n",
      "CONNECT 127.0.0.1\t.bank.example.com:" + originPort + " HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\x7f.bank.example.com:" + originPort + "\r\n\r\n",
  };
  for (const auto& request : requests) {
    LoopbackClient client(port);
    client.send(request);
    EXPECT_EQ(client.readToEnd(), kBadRequestAnswer) << request;
  }
  EXPECT_EQ(origin.acceptedCount(), 0u);
  EXPECT_TRUE(eventLines().empty());
  EXPECT_EQ(fileContents(captureFile()).find("bank.example.com"), std::string::npos);
}

// Forwarded in origin form, an absolute request keeps its version: an HTTP/1.0 request needs no
// Host line, and its client gets an answer it can read.
TEST_F(LocalProxyServer, AnHTTP10RequestStaysHTTP10ForItsOrigin) {
  // As origins do: an HTTP/1.1 request without Host is refused.
  LoopbackOrigin strict([](const LoopbackOrigin::Request& request) {
    const bool http11 = request.head.substr(0, request.head.find("\r\n")).ends_with("HTTP/1.1");
    const bool hasHost = request.head.find("\r\nHost:") != std::string::npos;
    if (http11 && !hasHost) return LoopbackOrigin::Reply{"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", {}};
    return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("served"), {}};
  });
  start();
  LoopbackClient client(port);
  client.send("GET http://127.0.0.1:" + std::to_string(strict.port()) + "/path?q HTTP/1.0\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("served"));
  ASSERT_EQ(strict.requests().size(), 1u);
  EXPECT_EQ(strict.requests()[0].head, "GET /path?q HTTP/1.0\r\nAccept: */*\r\n\r\n");
}

// The same against nginx, which refuses an HTTP/1.1 request without Host: each absolute request
// reaches it in origin form as the version its client wrote.
TEST_F(LocalProxyServer, AbsoluteRequestsOfEitherVersionAreServedByNginx) {
  LoopbackNginx nginx;
  if (!nginx.isRunning()) GTEST_SKIP() << "nginx is not installed (nginx-light)";
  start();
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/path?q";
  struct Case {
    std::string request;
    std::string body;
  };
  const Case cases[] = {
      {"GET " + url + " HTTP/1.0\r\nAccept: */*\r\n\r\n", "HTTP/1.0 GET /path?q host="},
      {"GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 GET /path?q host=127.0.0.1"},
  };
  for (const auto& c : cases) {
    LoopbackClient client(port);
    client.send(c.request);
    const std::string answer = client.readToEnd();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << answer;
  }
}

// Answers "<name> answers <method> <target>" without closing.
LoopbackOrigin::Responder answeringAs(std::string name) {
  return [name](const LoopbackOrigin::Request& request) {
    const std::string requested = request.head.substr(0, request.head.find(" HTTP"));
    return LoopbackOrigin::Reply{LoopbackOrigin::keepAliveResponse(name + " answers " + requested), {}};
  };
}

// An origin that keeps its connection open although asked to close must never receive a request
// the client meant for another host on the same connection to the proxy (curl, like browsers,
// reuses its proxy connection across hosts).
TEST_F(LocalProxyServer, AReusedClientConnectionNeverCarriesARequestToAnotherOrigin) {
  LoopbackOrigin first(LoopbackOrigin::Mode::keepAliveIgnoringClose, answeringAs("first"));
  LoopbackOrigin second(LoopbackOrigin::Mode::keepAliveIgnoringClose, answeringAs("second"));
  start();
  const std::string firstURL = "http://127.0.0.1:" + std::to_string(first.port());
  const std::string secondURL = "http://127.0.0.1:" + std::to_string(second.port());

  const auto outcome = runCurl({"-sS", "-x", proxyURL(), firstURL + "/one", secondURL + "/two"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, "first answers GET /onesecond answers GET /two");
  ASSERT_EQ(first.requests().size(), 1u);
  ASSERT_EQ(second.requests().size(), 1u);

  // The same by hand: the request for the other origin ends the connection unanswered, and none of
  // its bytes reach either origin or the record.
  LoopbackClient client(port);
  client.send("GET " + firstURL + "/three HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string answer = LoopbackOrigin::keepAliveResponse("first answers GET /three");
  EXPECT_EQ(client.readExactly(answer.size()), answer);
  client.send("GET " + secondURL + "/four HTTP/1.1\r\nHost: x\r\nCookie: second=secret\r\n\r\n");
  EXPECT_EQ(client.readToEnd(), "");
  EXPECT_EQ(first.requests().size(), 2u);
  EXPECT_EQ(second.requests().size(), 1u);
  waitForNoOpenConnections();
  for (const auto& event : eventLines()) EXPECT_EQ(decoded(event).find("second=secret"), std::string::npos);
}

// Keep-alive and pipelining clients of one origin are served on one connection, each request
// rewritten like the first; a pipelined request for another origin waits for the answers before it.
TEST_F(LocalProxyServer, KeepAliveAndPipelinedRequestsToTheSameOriginShareTheConnection) {
  LoopbackOrigin origin(LoopbackOrigin::Mode::keepAliveIgnoringClose, answeringAs("origin"));
  LoopbackOrigin other(LoopbackOrigin::Mode::keepAliveIgnoringClose, answeringAs("other"));
  start();
  const std::string url = "http://127.0.0.1:" + std::to_string(origin.port());

  const auto outcome = runCurl({"-sS", "-x", proxyURL(), url + "/a", url + "/b"});
  EXPECT_EQ(outcome.standardOutput, "origin answers GET /aorigin answers GET /b") << outcome.standardError;
  EXPECT_EQ(origin.acceptedCount(), 1u);

  LoopbackClient client(port);
  client.send("GET " + url + "/1 HTTP/1.1\r\nHost: x\r\nProxy-Connection: keep-alive\r\n\r\n");
  const std::string first = LoopbackOrigin::keepAliveResponse("origin answers GET /1");
  EXPECT_EQ(client.readExactly(first.size()), first);
  client.send("POST " + url + "/2 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
              "GET /3 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n\r\n"
              "GET http://127.0.0.1:" + std::to_string(other.port()) + "/4 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.readToEnd(),
            LoopbackOrigin::keepAliveResponse("origin answers POST /2") +
                LoopbackOrigin::keepAliveResponse("origin answers GET /3"));
  EXPECT_EQ(origin.acceptedCount(), 2u);
  const auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[3].head, "POST /2 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(requests[3].body, "hello");
  EXPECT_EQ(requests[4].head, "GET /3 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n\r\n");
  EXPECT_EQ(other.acceptedCount(), 0u);
}

sockaddr_storage loopbackAddress() {
  sockaddr_storage storage{};
  auto* address = reinterpret_cast<sockaddr_in*>(&storage);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return storage;
}

// A loopback port that takes no new connection and refuses none: its accept queue is full and
// nobody accepts, so further SYNs are dropped, as by a host that does not answer.
class UnansweringPort {
 public:
  UnansweringPort() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_storage storage = loopbackAddress();
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&storage), sizeof(sockaddr_in));
    ::listen(listener_.get(), 0);
    socklen_t length = sizeof storage;
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&storage), &length);
    port_ = ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    for (int i = 0; i < 8; ++i) {
      FileDescriptor filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(filler.get(), reinterpret_cast<sockaddr*>(&storage), sizeof(sockaddr_in));
      fillers_.push_back(std::move(filler));
    }
  }
  std::uint16_t port() const { return port_; }

 private:
  FileDescriptor listener_;
  std::vector<FileDescriptor> fillers_;
  std::uint16_t port_ = 0;
};

// Connects to a host that never answers and lookups that never end wait on their own: neither
// holds a thread that another connection needs.
TEST_F(LocalProxyServer, ADeadHostOrAStuckLookupDelaysNoOtherConnection) {
  UnansweringPort dead;
  LoopbackOrigin origin([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("fast"), {}}; });
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  struct Releaser {
    std::promise<void>& promise;
    ~Releaser() { promise.set_value(); }
  };
  server.setHostResolver([released](const std::string& host) -> std::vector<sockaddr_storage> {
    if (host == "stuck.test") released.wait();
    if (host == "dead.test" || host == "origin.test") return {loopbackAddress()};
    return {};
  });
  const Releaser releaseAtTheEnd{release};  // the stuck calls end with the test
  start();

  constexpr int kEach = 64;
  std::vector<std::unique_ptr<LoopbackClient>> waiting;
  for (int i = 0; i < kEach; ++i) {
    waiting.push_back(std::make_unique<LoopbackClient>(port, 20s));
    waiting.back()->send("CONNECT dead.test:" + std::to_string(dead.port()) + " HTTP/1.1\r\n\r\n");
    waiting.push_back(std::make_unique<LoopbackClient>(port, 20s));
    waiting.back()->send("CONNECT stuck.test:443 HTTP/1.1\r\n\r\n");
  }
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 10; ++i) {
    const auto requested = std::chrono::steady_clock::now();
    LoopbackClient client(port);
    client.send("GET http://origin.test:" + std::to_string(origin.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), LoopbackOrigin::okResponse("fast"));
    EXPECT_LT(std::chrono::steady_clock::now() - requested, 1000ms);
  }
  // Each waiting connection gives up after its lookup or connect time limit, with 502.
  for (auto& client : waiting) EXPECT_EQ(client->readToEnd(), kBadGatewayAnswer);
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_GE(waited, 9s);
  EXPECT_LT(waited, 15s);
}

// A client that sends its request and leaves takes its upstream with it, even when the origin
// never answers and never closes: once the origin has been quiet for as long as an answer it owes
// may take (a client that only ended its sending side looks the same).
TEST_F(LocalProxyServer, AnAbandonedRequestLeavesNoDescriptorOpen) {
  LoopbackOrigin silent(LoopbackOrigin::Mode::neverRead);
  LoopbackOrigin warmUp([](const LoopbackOrigin::Request&) { return LoopbackOrigin::Reply{LoopbackOrigin::okResponse("ok"), {}}; });
  start("none");
  EXPECT_EQ(runCurl({"-sS", "-x", proxyURL(), "http://127.0.0.1:" + std::to_string(warmUp.port()) + "/"}).standardOutput, "ok");
  waitForNoOpenConnections();
  // The warm-up origin closes its side a moment after the proxy's close, on its own thread.
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (warmUp.openConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // The silent origin's own sockets, held in this process, are not the proxy's.
  const auto proxyDescriptors = [&] { return nimbra::testing::openDescriptorCount() - silent.openConnectionCount(); };
  const std::size_t baseline = proxyDescriptors();

  constexpr std::size_t kAbandoned = 200;
  for (std::size_t i = 0; i < kAbandoned; ++i) {
    LoopbackClient client(port);
    client.send("GET http://127.0.0.1:" + std::to_string(silent.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  deadline = std::chrono::steady_clock::now() + kWait;
  while (silent.acceptedCount() < kAbandoned && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(silent.acceptedCount(), kAbandoned);
  deadline = std::chrono::steady_clock::now() + 75s;
  while ((server.openConnectionCount() != 0 || proxyDescriptors() > baseline) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(server.openConnectionCount(), 0u);
  EXPECT_EQ(proxyDescriptors(), baseline) << describeOpenDescriptors();
}

}  // namespace
}  // namespace nimbra
