#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tests/records/http/HTTPTestMessages.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/TemporaryFolder.h"

extern char** environ;

namespace nimbra {
namespace {

// Runs the dump tool with a fixed argument vector and returns its standard output lines as JSON.
std::vector<nlohmann::json> dumpWithTransactions(const std::string& file) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  FileDescriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  std::string program = NIMBRA_CAPTURE_DUMP_PATH, flag = "--transactions", path = file;
  char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (spawned != 0) return {};
  std::string output;
  char chunk[65536];
  for (ssize_t n; (n = ::read(readEnd.get(), chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(nlohmann::json::parse(output.substr(start, end - start)));
  return lines;
}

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

}  // namespace
}  // namespace nimbra
