#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/LocalHTTPProxyServer.h"
#include "tests/records/http/HTTPTestMessages.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/LoopbackAcceptLoop.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/tools/CaptureDumpProcess.h"

namespace nimbra {
namespace {

using testing::dumpWithTransactions;

TEST(CaptureDumpTransactions, PrintsEachSessionsTransactionsAsTheParsedViewShowsThem) {
  nimbra::testing::TemporaryFolder folder;
  const auto file = folder / "capture-events.jsonl";
  const auto gzipJSON = nimbra::testing::gzipped(nimbra::testing::bytesOf(R"({"b":1.0,"a":[2]})"));

  nimbra::testing::CaptureLine request;
  request.connectionID = nimbra::testing::testConnectionID(1);
  request.payload = "GET /api HTTP/1.1\r\nHost: example.com\r\n\r\n";
  nimbra::testing::CaptureLine head = request;
  head.direction = "inbound";
  head.timestamp += 1;
  head.payload = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: " +
                 std::to_string(gzipJSON.size()) + "\r\n\r\n";
  nimbra::testing::CaptureLine body = head;
  body.timestamp += 1;
  body.payload.assign(gzipJSON.begin(), gzipJSON.end());

  nimbra::testing::CaptureLine tls;
  tls.connectionID = nimbra::testing::testConnectionID(2);
  tls.remotePort = 443;
  tls.timestamp += 10;  // newest activity, listed first
  tls.captureType = "transport";
  tls.payload = std::string("\x16\x03\x01\x00\x05hello", 10);

  nimbra::testing::replaceFile(file, request.text() + head.text() + body.text() + tls.text());
  const auto lines = dumpWithTransactions(file.string());
  ASSERT_EQ(lines.size(), 3u);

  const auto& encrypted = lines[0];
  EXPECT_EQ(encrypted["transactions"], nlohmann::json::array());
  EXPECT_EQ(encrypted["httpUnavailable"]["title"], "当前连接仍是加密 TLS");

  const auto& http = lines[1];
  ASSERT_EQ(http["transactions"].size(), 1u);
  const auto& transaction = http["transactions"][0];
  EXPECT_EQ(transaction["request"]["startLine"], "GET /api HTTP/1.1");
  EXPECT_EQ(transaction["request"]["headers"][0]["name"], "Host");
  EXPECT_EQ(transaction["request"]["headers"][0]["value"], "example.com");
  EXPECT_EQ(transaction["request"]["body"], "无请求体");
  EXPECT_EQ(transaction["response"]["startLine"], "HTTP/1.1 200 OK");
  EXPECT_EQ(transaction["response"]["bodyIsComplete"], true);
  EXPECT_EQ(transaction["response"]["body"], "已自动解压（" + std::to_string(gzipJSON.size()) +
                                                  " → 17 bytes）\n\n{\n  \"a\": [\n    2\n  ],\n  \"b\": 1.0\n}");
  EXPECT_FALSE(http.contains("httpUnavailable"));
}

// An origin that keeps its connections open and answers every request on them until the client
// leaves: /a with 200 "alpha", anything else with 404 "missing".
void answerEveryRequestOfTheConnection(int fd) {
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
    const bool found = received.starts_with("GET /a ");
    received.erase(0, headEnd + 4);
    const std::string body = found ? "alpha" : "missing";
    const std::string status = found ? "200 OK" : "404 Not Found";
    if (!testing::sendAll(fd, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\n\r\n" + body))
      return;
  }
}

// Plain HTTP through a CONNECT tunnel, recorded by the real proxy under the full action and read
// back by the dump tool: the proxy's own answer to the CONNECT is not in the recording, and each
// tunnelled request still pairs with its own response.
TEST(CaptureDumpTransactions, PlainHTTPThroughATunnelPairsEachRequestWithItsOwnResponse) {
  using namespace std::chrono_literals;
  testing::TemporaryFolder folder;
  testing::LoopbackAcceptLoop origin("keep-alive origin", answerEveryRequestOfTheConnection);
  LocalHTTPProxyServer server;
  LocalProxyConfiguration configuration;
  configuration.port = testing::unusedLoopbackPort();
  configuration.defaultCaptureAction = "full";
  std::promise<std::optional<ProxyError>> started;
  server.start(configuration, folder.path(), [&](std::optional<ProxyError> error) { started.set_value(error); });
  ASSERT_FALSE(started.get_future().get());

  const std::string target = "127.0.0.1:" + std::to_string(origin.port());
  const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
  const std::string okA = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nalpha";
  const std::string missingB = "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing";
  {
    testing::LoopbackClient client(configuration.port);
    ASSERT_TRUE(client.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    ASSERT_EQ(client.readExactly(established.size()), established);
    ASSERT_TRUE(client.send("GET /a HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    ASSERT_EQ(client.readExactly(okA.size()), okA);
    ASSERT_TRUE(client.send("GET /b HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    ASSERT_EQ(client.readExactly(missingB.size()), missingB);
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (server.openConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  std::promise<void> flushed, stopped;
  server.flush([&] { flushed.set_value(); });  // every record handed over reaches the file
  ASSERT_EQ(flushed.get_future().wait_for(10s), std::future_status::ready);
  server.stop([&] { stopped.set_value(); });
  ASSERT_EQ(stopped.get_future().wait_for(10s), std::future_status::ready);

  nlohmann::json tunnel;
  for (const auto& line : dumpWithTransactions((folder / "capture-events.jsonl").string()))
    if (line.contains("port") && line["port"] == origin.port()) tunnel = line;
  ASSERT_TRUE(tunnel.is_object()) << "the tunnel is one recorded session";
  EXPECT_EQ(tunnel["captureType"], "transport");
  const auto& transactions = tunnel["transactions"];
  ASSERT_EQ(transactions.size(), 3u) << transactions.dump(2);
  EXPECT_EQ(transactions[0]["request"]["startLine"], "CONNECT " + target + " HTTP/1.1");
  EXPECT_TRUE(transactions[0]["response"].is_null()) << "the proxy's own answer is not recorded";
  EXPECT_EQ(transactions[1]["request"]["startLine"], "GET /a HTTP/1.1");
  EXPECT_EQ(transactions[1]["response"]["startLine"], "HTTP/1.1 200 OK");
  EXPECT_EQ(transactions[1]["response"]["body"], "alpha");
  EXPECT_EQ(transactions[2]["request"]["startLine"], "GET /b HTTP/1.1");
  EXPECT_EQ(transactions[2]["response"]["startLine"], "HTTP/1.1 404 Not Found");
  EXPECT_EQ(transactions[2]["response"]["body"], "missing");
}

}  // namespace
}  // namespace nimbra
