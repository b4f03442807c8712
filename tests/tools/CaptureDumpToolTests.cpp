#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/TemporaryFolder.h"

extern char** environ;

namespace nimbra {
namespace {

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

ToolRun runCaptureDump(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  FileDescriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  std::vector<std::string> argv = {NIMBRA_CAPTURE_DUMP_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  ToolRun run;
  if (spawned != 0) return run;
  char chunk[65536];
  for (ssize_t n; (n = ::read(readEnd.get(), chunk, sizeof chunk)) > 0;) run.output.append(chunk, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> objects;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    objects.push_back(nlohmann::json::parse(text.substr(start, end - start)));
  }
  return objects;
}

TEST(CaptureDumpTool, PrintsEverySessionAndTheStatisticsOfTheWholeFile) {
  nimbra::testing::TemporaryFolder folder;
  const auto file = folder / "capture-events.jsonl";
  std::string contents = nimbra::testing::summaryLine(0, 0, 512);
  // Enough traffic that the tool needs several passes of the reader.
  for (std::uint64_t i = 0; i < 60; ++i) {
    nimbra::testing::CaptureLine request;
    request.connectionID = nimbra::testing::testConnectionID(i % 3);
    request.timestamp = 1'700'000'000.0 + static_cast<double>(i);
    request.remoteHost = i % 3 == 2 ? "::1" : "example.com";
    request.remotePort = i % 3 == 2 ? 443 : 80;
    request.direction = i % 2 == 0 ? "outbound" : "inbound";
    request.payload = std::string(100'000, 'q');
    contents += request.text();
  }
  contents += R"({"connectionID":"U","protocol":"UDP","remotePort":53,"timestamp":1700000100.5,"direction":"inbound","length":12})" "\n";
  contents += "{\"connectionID\":\"half";  // an unfinished last line is held back
  nimbra::testing::replaceFile(file, contents);

  const auto run = runCaptureDump({file.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto objects = jsonLines(run.output);
  ASSERT_EQ(objects.size(), 5u);

  const auto& udp = objects[0];  // newest activity first
  EXPECT_EQ(udp["id"], "U");
  EXPECT_EQ(udp["address"], "unknown:53");
  EXPECT_EQ(udp["protocol"], "UDP");
  EXPECT_EQ(udp["downloadBytes"], 12);

  const auto& ipv6 = objects[1];
  EXPECT_EQ(ipv6["id"], nimbra::testing::testConnectionID(2));
  EXPECT_EQ(ipv6["address"], "[::1]:443");
  EXPECT_EQ(ipv6["eventCount"], 20);
  EXPECT_EQ(ipv6["captureType"], "http");
  EXPECT_EQ(ipv6["lastActivity"], 1'700'000'059.0);
  EXPECT_EQ(ipv6["uploadBytes"].get<std::int64_t>() + ipv6["downloadBytes"].get<std::int64_t>(), 20 * 100'000);
  // 65,536 bytes kept per event, capped at 256 KiB per transport stream.
  EXPECT_EQ(ipv6["transportRequestBytes"], 262'144);
  EXPECT_EQ(ipv6["transportResponseBytes"], 262'144);
  EXPECT_EQ(ipv6["plaintextRequestBytes"], 0);
  EXPECT_EQ(ipv6["truncated"], true);
  EXPECT_EQ(ipv6["transportPreviewTruncated"], true);

  const auto& statistics = objects.back()["statistics"];
  EXPECT_EQ(statistics["lines"], 62);
  EXPECT_EQ(statistics["events"], 61);
  EXPECT_EQ(statistics["connections"], 4);
  EXPECT_EQ(statistics["uploadBytes"], 30 * 100'000);
  EXPECT_EQ(statistics["downloadBytes"], 30 * 100'000 + 12);
  EXPECT_GT(statistics["passes"], 2);
  EXPECT_EQ(statistics["sessions"], 4);
  EXPECT_EQ(statistics["protocols"]["tcp"], 3);
  EXPECT_EQ(statistics["protocols"]["udp"], 1);
  EXPECT_EQ(statistics["summary"]["pcapBytes"], 512);
  EXPECT_EQ(statistics["summary"]["droppedEvents"], 0);
  EXPECT_EQ(statistics["bytesRead"], contents.size());
}

TEST(CaptureDumpTool, RefusesAMissingFileAndWrongArguments) {
  nimbra::testing::TemporaryFolder folder;
  EXPECT_EQ(runCaptureDump({(folder / "absent.jsonl").string()}).exitCode, 1);
  EXPECT_EQ(runCaptureDump({}).exitCode, 2);
  EXPECT_EQ(runCaptureDump({"a", "b"}).exitCode, 2);
}

}  // namespace
}  // namespace nimbra
