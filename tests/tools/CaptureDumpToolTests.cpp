#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/tools/CaptureDumpProcess.h"

namespace nimbra {
namespace {

using testing::jsonLines;
using testing::runCaptureDump;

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
