// Exchanges recorded by the real proxy and read back by the dump tool (which shows what the
// sessions page shows): each request paired with its own final answer and its own body, however
// the answers are framed. Keep-alive connections are recorded through CONNECT tunnels (which the
// proxy relays byte for byte) and through decrypted HTTPS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/LocalHTTPProxyServer.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "platform/Base64.h"
#include "tests/engine/tls/InMemoryRootCertificateStore.h"
#include "tests/support/CaptureFileLines.h"
#include "tests/support/CurlCommand.h"
#include "tests/support/LoopbackAcceptLoop.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TlsTestCertificates.h"
#include "tests/tools/CaptureDumpProcess.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::runCurl;

constexpr auto kWait = 10s;

// One transaction as a line: request start line, answer start line, the answer's body as the
// parsed view shows it (nothing when it has none) and whether it is complete.
std::string describeTransaction(const Json& transaction) {
  const auto startLine = [](const Json& message) {
    return message.is_null() ? std::string("-") : message["startLine"].get<std::string>();
  };
  std::string line = startLine(transaction["request"]) + "  <->  " + startLine(transaction["response"]);
  if (const Json& response = transaction["response"]; !response.is_null()) {
    line += " | " + (response["bodyBytes"] == 0 ? std::string() : response["body"].get<std::string>());
    line += response["bodyIsComplete"] == true ? " | complete" : " | partial";
  }
  return line;
}

std::vector<std::string> describe(const Json& session) {
  std::vector<std::string> lines;
  for (const auto& transaction : session["transactions"]) lines.push_back(describeTransaction(transaction));
  return lines;
}

// An origin that keeps its connection open and answers each request on it with a 103 Early
// Hints, then the final answer: "page for <target>".
void answerWithEarlyHints(int fd) {
  std::string received;
  char buffer[4096];
  for (;;) {
    const auto headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
      const auto count = ::recv(fd, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      received.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    const auto targetStart = received.find(' ') + 1;
    const std::string body = "page for " + received.substr(targetStart, received.find(' ', targetStart) - targetStart);
    received.erase(0, headEnd + 4);
    if (!testing::sendAll(fd, "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload; as=style\r\n\r\n") ||
        !testing::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body))
      return;
  }
}

const std::string kUpgradeAnswer =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
// A masked text frame from the client and an unmasked one from the server, each carrying what
// would read as HTTP were it not inside a frame.
const std::string kClientFrame = std::string("\x81\x9a\x00\x00\x00\x00", 6) + "GET /not-http HTTP/1.1\r\n\r\n";
const std::string kServerFrame = std::string("\x81\x13", 2) + "HTTP/1.1 200 OK\r\n\r\n";

// A WebSocket origin: answers the upgrade, then answers the client's frame with its own and
// waits for the client to leave.
void acceptWebSocket(int fd) {
  std::string received;
  char buffer[4096];
  while (received.find("\r\n\r\n") == std::string::npos) {
    const auto count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) return;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  if (!testing::sendAll(fd, kUpgradeAnswer)) return;
  received.erase(0, received.find("\r\n\r\n") + 4);
  while (received.size() < kClientFrame.size()) {
    const auto count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) return;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  if (!testing::sendAll(fd, kServerFrame)) return;
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

class RecordedExchanges : public ::testing::Test {
 protected:
  void TearDown() override {
    stop();
    if (decrypts_) {
      nb_tls_mitm_forget_ca();
      tls::setRootCertificateSecretStore(nullptr);
      ::unsetenv("SSL_CERT_FILE");
    }
  }

  void start(bool decrypt = false) {
    if (decrypt) {
      decrypts_ = true;
      nb_tls_mitm_forget_ca();
      tls::setRootCertificateSecretStore(std::make_shared<tls::testing::InMemoryRootCertificateStore>());
      // The proxy trusts the origin's authority as it trusts public ones: as a system root.
      originAuthority_.writeCertificatePem(folder_ / "origin-ca.pem");
      ::setenv("SSL_CERT_FILE", (folder_ / "origin-ca.pem").c_str(), 1);
    }
    LocalProxyConfiguration configuration;
    configuration.port = port_;
    configuration.defaultCaptureAction = "full";
    configuration.enableMITM = decrypt;
    std::promise<std::optional<ProxyError>> started;
    server_.start(configuration, folder_.path(), [&](std::optional<ProxyError> error) { started.set_value(error); });
    auto result = started.get_future();
    ASSERT_EQ(result.wait_for(kWait), std::future_status::ready);
    ASSERT_FALSE(result.get());
  }

  // Waits for every connection to end and the proxy to write out its records, then reads the
  // file back with the dump tool: the sessions to `port`.
  std::vector<Json> sessionsTo(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (server_.openConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    stop();
    std::vector<Json> sessions;
    for (auto& line : testing::dumpWithTransactions((folder_ / "capture-events.jsonl").string()))
      if (line.contains("port") && line["port"] == port) sessions.push_back(std::move(line));
    return sessions;
  }

  // The one session to `port`: a keep-alive connection carried every exchange.
  Json sessionTo(std::uint16_t port) {
    auto sessions = sessionsTo(port);
    EXPECT_EQ(sessions.size(), 1u) << "one connection carries every exchange";
    return sessions.empty() ? Json::object() : sessions.front();
  }

  // Every byte the proxy recorded coming back from `port`, in order (read after sessionsTo).
  std::string recordedAnswerBytes(std::uint16_t port) const {
    std::string bytes;
    for (const auto& record : testing::captureFileRecords(folder_ / "capture-events.jsonl")) {
      if (!record.is_object() || record.value("remotePort", -1) != port || record.value("direction", "") != "inbound" ||
          !record.contains("payloadBase64"))
        continue;
      const auto payload = base64Decode(record["payloadBase64"].get<std::string>());
      if (payload) bytes.append(payload->begin(), payload->end());
    }
    return bytes;
  }

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    std::promise<void> flushed, done;
    server_.flush([&] { flushed.set_value(); });
    EXPECT_EQ(flushed.get_future().wait_for(kWait), std::future_status::ready);
    server_.stop([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
  }

  std::string proxyURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // curl through the proxy: through a CONNECT tunnel for plain HTTP, decrypted for HTTPS.
  std::vector<std::string> viaProxy(std::vector<std::string> arguments) const {
    std::vector<std::string> all{"-sS", "-x", proxyURL()};
    if (decrypts_) {
      all.insert(all.end(), {"--cacert", (folder_ / "Nimbra-Root-CA.crt").string()});
    } else {
      all.push_back("-p");
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }
  // Several transfers of one curl, which keeps its connection for the next one.
  testing::CurlOutcome curlTransfers(const std::vector<std::vector<std::string>>& transfers) const {
    std::vector<std::string> arguments;
    for (const auto& transfer : transfers) {
      if (!arguments.empty()) arguments.push_back("--next");
      const auto each = viaProxy(transfer);
      arguments.insert(arguments.end(), each.begin(), each.end());
    }
    return runCurl(arguments);
  }

  testing::TemporaryFolder folder_;
  testing::TestCertificateAuthority originAuthority_;
  std::uint16_t port_ = testing::unusedLoopbackPort();
  LocalHTTPProxyServer server_;
  bool decrypts_ = false;
  bool stopped_ = false;
};

// nginx answers HEAD with the Content-Length a GET would get, and no body.
TEST_F(RecordedExchanges, HeadThenGetOnOneConnectionEachWithItsOwnAnswer) {
  testing::LoopbackNginx nginx;
  if (!nginx.isRunning()) GTEST_SKIP() << "nginx is not installed (nginx-light)";
  start();
  const std::string hostPort = "127.0.0.1:" + std::to_string(nginx.port());
  const auto outcome = curlTransfers({{"-I", "http://" + hostPort + "/"}, {"http://" + hostPort + "/"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;

  const Json session = sessionTo(nginx.port());
  EXPECT_EQ(describe(session),
            (std::vector<std::string>{"CONNECT " + hostPort + " HTTP/1.1  <->  -",
                                      "HEAD / HTTP/1.1  <->  HTTP/1.1 200 OK |  | complete",
                                      "GET / HTTP/1.1  <->  HTTP/1.1 200 OK | HTTP/1.1 GET / host=" + hostPort + " | complete"}))
      << session.dump(2);
}

TEST_F(RecordedExchanges, ARevalidationAnsweredWith304IsFollowedByTheNextExchange) {
  testing::LoopbackNginx nginx;
  if (!nginx.isRunning()) GTEST_SKIP() << "nginx is not installed (nginx-light)";
  const auto page = nginx.filesFolder() / "page.txt";
  std::ofstream(page) << "stored page";
  const timespec modified[2] = {{1640995200, 0}, {1640995200, 0}};  // 2022-01-01 00:00:00 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), modified, 0), 0);
  start();
  const std::string origin = "http://127.0.0.1:" + std::to_string(nginx.port());
  const auto outcome = curlTransfers({{origin + "/files/page.txt"},
                                      {"-H", "If-Modified-Since: Sat, 01 Jan 2022 00:00:00 GMT", origin + "/files/page.txt"},
                                      {origin + "/after"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;

  const Json session = sessionTo(nginx.port());
  const auto lines = describe(session);
  ASSERT_EQ(lines.size(), 4u) << session.dump(2);
  EXPECT_EQ(lines[1], "GET /files/page.txt HTTP/1.1  <->  HTTP/1.1 200 OK | stored page | complete");
  EXPECT_EQ(lines[2], "GET /files/page.txt HTTP/1.1  <->  HTTP/1.1 304 Not Modified |  | complete");
  EXPECT_EQ(lines[3], "GET /after HTTP/1.1  <->  HTTP/1.1 200 OK | HTTP/1.1 GET /after host=127.0.0.1:" +
                          std::to_string(nginx.port()) + " | complete");
}

TEST_F(RecordedExchanges, EarlyHintsBelongToTheRequestWhoseFinalAnswerFollows) {
  testing::LoopbackAcceptLoop origin("early hints origin", answerWithEarlyHints);
  start();
  const std::string hostPort = "127.0.0.1:" + std::to_string(origin.port());
  const auto outcome = curlTransfers({{"http://" + hostPort + "/a"}, {"http://" + hostPort + "/b"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  ASSERT_EQ(outcome.standardOutput, "page for /apage for /b");

  const Json session = sessionTo(origin.port());
  EXPECT_EQ(describe(session), (std::vector<std::string>{"CONNECT " + hostPort + " HTTP/1.1  <->  -",
                                                         "GET /a HTTP/1.1  <->  HTTP/1.1 200 OK | page for /a | complete",
                                                         "GET /b HTTP/1.1  <->  HTTP/1.1 200 OK | page for /b | complete"}))
      << session.dump(2);
}

// After the switch, the frames of both sides stay in the session's raw streams and never become
// transactions.
TEST_F(RecordedExchanges, AWebSocketUpgradeEndsTheTransactionsAndKeepsItsFrames) {
  testing::LoopbackAcceptLoop origin("websocket origin", acceptWebSocket);
  start();
  const std::string hostPort = "127.0.0.1:" + std::to_string(origin.port());
  const std::string connect = "CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort + "\r\n\r\n";
  const std::string upgrade = "GET /chat HTTP/1.1\r\nHost: " + hostPort +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  {
    testing::LoopbackClient client(port_);
    ASSERT_TRUE(client.send(connect));
    ASSERT_EQ(client.readUntil("\r\n\r\n"), "HTTP/1.1 200 Connection Established\r\n\r\n");
    ASSERT_TRUE(client.send(upgrade));
    ASSERT_EQ(client.readExactly(kUpgradeAnswer.size()), kUpgradeAnswer);
    ASSERT_TRUE(client.send(kClientFrame));
    ASSERT_EQ(client.readExactly(kServerFrame.size()), kServerFrame);
  }

  const Json session = sessionTo(origin.port());
  EXPECT_EQ(describe(session),
            (std::vector<std::string>{"CONNECT " + hostPort + " HTTP/1.1  <->  -",
                                      "GET /chat HTTP/1.1  <->  HTTP/1.1 101 Switching Protocols |  | complete"}))
      << session.dump(2);
  EXPECT_EQ(session["transportRequestBytes"], connect.size() + upgrade.size() + kClientFrame.size());
  EXPECT_EQ(session["transportResponseBytes"], kUpgradeAnswer.size() + kServerFrame.size());
}

class DecryptedRecordedExchanges : public RecordedExchanges {
 protected:
  testing::TestIdentity originIdentity_ = originAuthority_.issue({{"localhost"}, {"127.0.0.1"}});
};

TEST_F(DecryptedRecordedExchanges, HeadThenGetOverKeepAliveHTTPS) {
  testing::LoopbackNginx nginx(originIdentity_);
  if (!nginx.isRunning()) GTEST_SKIP() << "nginx is not installed (nginx-light)";
  start(true);
  const std::string origin = "https://localhost:" + std::to_string(nginx.port());
  const auto outcome = curlTransfers({{"-I", origin + "/"}, {origin + "/"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;

  // The decrypted streams begin inside the tunnel, after the CONNECT.
  const Json session = sessionTo(nginx.port());
  EXPECT_EQ(session["hasPlaintextStream"], true);
  EXPECT_EQ(describe(session),
            (std::vector<std::string>{"HEAD / HTTP/1.1  <->  HTTP/1.1 200 OK |  | complete",
                                      "GET / HTTP/1.1  <->  HTTP/1.1 200 OK | HTTP/1.1 GET / host=localhost:" +
                                          std::to_string(nginx.port()) + " | complete"}))
      << session.dump(2);
}

// curl asks an origin whether it wants an upload of more than a megabyte before it sends it.
TEST_F(DecryptedRecordedExchanges, AnUploadAfter100ContinueIsPairedWithItsFinalAnswer) {
  testing::LoopbackNginx nginx(originIdentity_);
  if (!nginx.isRunning()) GTEST_SKIP() << "nginx is not installed (nginx-light)";
  start(true);
  const auto upload = folder_ / "upload.bin";
  const std::string uploaded(1'200'000, 'u');
  std::ofstream(upload) << uploaded;
  const std::string origin = "https://localhost:" + std::to_string(nginx.port());
  const auto outcome = curlTransfers({{"--data-binary", "@" + upload.string(), origin + "/upload"}, {origin + "/after"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;

  const Json session = sessionTo(nginx.port());
  const std::string answers = recordedAnswerBytes(nginx.port());
  EXPECT_EQ(answers.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0), 0u) << answers.substr(0, 200);
  ASSERT_EQ(session["transactions"].size(), 2u) << session.dump(2);
  const Json& post = session["transactions"][0];
  bool askedToContinue = false;
  for (const auto& header : post["request"]["headers"]) askedToContinue |= header["value"] == "100-continue";
  EXPECT_TRUE(askedToContinue) << post["request"]["headers"].dump();
  EXPECT_EQ(post["request"]["bodyBytes"], uploaded.size());
  EXPECT_EQ(post["request"]["bodyIsComplete"], true);
  const std::string host = "localhost:" + std::to_string(nginx.port());
  EXPECT_EQ(describeTransaction(post), "POST /upload HTTP/1.1  <->  HTTP/1.1 200 OK | HTTP/1.1 POST /upload host=" + host + " | complete");
  EXPECT_EQ(describeTransaction(session["transactions"][1]),
            "GET /after HTTP/1.1  <->  HTTP/1.1 200 OK | HTTP/1.1 GET /after host=" + host + " | complete");
}

}  // namespace
}  // namespace nimbra
