// The general section promises that header mode keeps at most 1 KB per direction. This runs the
// choice made on the page through the store and the real capture engine and counts what the
// capture file kept.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <map>

#include "engine/CaptureEventBuilder.h"
#include "engine/LocalHTTPProxyServer.h"
#include "engine/TunnelManager.h"
#include "platform/Base64.h"
#include "tests/support/CurlCommand.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/LoopbackOrigin.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/settings/SettingsPageFixture.h"
#include "ui/kit/NimbraButton.h"
#include "ui/settings/GeneralSettingsSection.h"
#include "ui/settings/SettingsRows.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Payload bytes the capture file kept per direction, over every event of the run.
std::map<std::string, std::size_t> keptBytesPerDirection(const std::filesystem::path& file) {
  std::map<std::string, std::size_t> kept;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto event = Json::parse(line);
    if (event.value("captureType", "") == "capture-summary" || !event.contains("direction")) continue;
    std::size_t bytes = 0;
    if (event.contains("payloadBase64")) {
      const auto decoded = base64Decode(event["payloadBase64"].get<std::string>());
      bytes = decoded ? decoded->size() : 0;
    }
    kept[event["direction"].get<std::string>()] += bytes;
  }
  return kept;
}

class HeaderOnlyCaptureTest : public ::testing::Test, public test::SettingsPageFixture {};

TEST_F(HeaderOnlyCaptureTest, HeaderModeChosenOnThePageKeepsAtMostOneKilobytePerDirection) {
  open(SettingsCategory::general);
  auto& general = section<GeneralSettingsSection>();
  test::choose(general.recordModePicker(), 1);
  general.footer()->applyButton()->click();
  host.confirm();

  // What the engine reads at capture start.
  auto [configuration, error] = TunnelManager::makeConfiguration(false);
  ASSERT_FALSE(error);
  ASSERT_TRUE(configuration.headerOnlyCapture);
  configuration.port = testing::unusedLoopbackPort();

  const std::string responseBody(8000, 'r');
  testing::LoopbackOrigin origin([&](const testing::LoopbackOrigin::Request&) {
    return testing::LoopbackOrigin::Reply{testing::LoopbackOrigin::okResponse(responseBody), {}};
  });
  testing::TemporaryFolder folder;
  LocalHTTPProxyServer server;
  std::promise<std::optional<ProxyError>> started;
  server.start(configuration, folder.path(), [&](std::optional<ProxyError> failure) { started.set_value(failure); });
  auto startFuture = started.get_future();
  ASSERT_EQ(startFuture.wait_for(10s), std::future_status::ready);
  ASSERT_FALSE(startFuture.get());

  const std::string requestBody(5000, 'q');
  const auto outcome = testing::runCurl({"-sS", "-x", "http://127.0.0.1:" + std::to_string(configuration.port),
                                         "--data-binary", requestBody,
                                         "http://127.0.0.1:" + std::to_string(origin.port()) + "/upload"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  // The traffic itself is untouched.
  EXPECT_EQ(outcome.standardOutput, responseBody);
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].body, requestBody);

  std::promise<void> flushed;
  server.flush([&] { flushed.set_value(); });
  ASSERT_EQ(flushed.get_future().wait_for(10s), std::future_status::ready);
  const auto kept = keptBytesPerDirection(folder / std::string(TunnelManager::kCaptureFileName));
  std::promise<void> stopped;
  server.stop([&] { stopped.set_value(); });
  ASSERT_EQ(stopped.get_future().wait_for(10s), std::future_status::ready);

  ASSERT_EQ(kept.size(), 2u) << "both directions recorded";
  for (const auto& [direction, bytes] : kept) {
    EXPECT_GT(bytes, 0u) << direction;
    EXPECT_LE(bytes, kHeaderOnlyBytesPerDirection) << direction;
  }
  EXPECT_EQ(kHeaderOnlyBytesPerDirection, 1024u);
}

}  // namespace
}  // namespace nimbra
