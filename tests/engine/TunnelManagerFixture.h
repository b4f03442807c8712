#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/SystemProxyConfigurator.h"
#include "engine/TunnelManager.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/ManualExecutor.h"
#include "tests/engine/ScriptedProxyServer.h"
#include "tests/support/GSettingsStore.h"
#include "tests/support/StandardSettings.h"

namespace nimbra {

// A tunnel manager of the test's own over a scripted server and a hand-pumped main thread, with
// the user's own desktop proxy in GNOME's settings and nothing in the settings file, however the
// test before left either.
class TunnelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::useGSettingsStore(storeName()))
        << "an earlier test of this program took another settings store; GIO keeps the first";
    if (!GnomeSystemProxyBackend::isAvailable()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
    testing::resetStandardSettings();
    auto server = std::make_unique<testing::ScriptedProxyServer>();
    proxy = server.get();
    manager = std::make_unique<TunnelManager>(executor, std::move(server));
    manager->setStatusDidChange([this](TunnelManager::Status status) { seen.push_back(status); });
    gnome.write(usersOwn);
  }
  void TearDown() override { testing::resetStandardSettings(); }

  // The GSettings store of the whole test program (see useGSettingsStore()).
  virtual std::string_view storeName() const { return "memory"; }

  void start(std::optional<bool> enableMITM = std::nullopt) {
    manager->startCapture(enableMITM, [this](std::optional<TunnelError> error) { results.push_back(std::move(error)); });
  }
  void pump() { executor->runPending(); }
  bool desktopPointsAtUs(std::uint16_t port = 8899) {
    return SystemProxyConfigurator::status("127.0.0.1", port).pointsAtLocalProxy();
  }

  const DesktopProxySettings usersOwn{DesktopProxyMode::manual, {"proxy.example", 3128}, {"proxy.example", 3128}, {"localhost"}};
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  testing::ScriptedProxyServer* proxy = nullptr;
  std::unique_ptr<TunnelManager> manager;
  std::vector<TunnelManager::Status> seen;
  std::vector<std::optional<TunnelError>> results;
  GnomeSystemProxyBackend gnome;
};

}  // namespace nimbra
