#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SystemProxyConfigurator.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "platform/UserDefaults.h"
#include "tests/support/GSettingsStore.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/StandardSettings.h"

namespace nimbra {

inline const std::vector<std::string> kOurBypassDomains = {"127.0.0.1", "localhost", "*.local", "169.254.0.0/16"};

// The desktop's own settings before capture, as a user might have them.
inline DesktopProxySettings corporateProxy() {
  return {DesktopProxyMode::manual, {"proxy.corp.example", 3128}, {"proxy.corp.example", 3129}, {"intranet.example", "10.0.0.0/8"}};
}

// The desktop proxy through GNOME's settings, outside the store edition, with the machine's own
// backends and nothing in the settings file, however the test before left them.
class SystemProxyConfiguratorTest : public ::testing::Test {
 protected:
  using Configurator = SystemProxyConfigurator;

  void SetUp() override {
    ASSERT_TRUE(testing::useGSettingsStore(storeName()))
        << "an earlier test of this program took another settings store; GIO keeps the first";
    Configurator::setBackendDiscovery({});
    if (!GnomeSystemProxyBackend::isAvailable()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
    testing::resetStandardSettings();
  }
  void TearDown() override {
    Configurator::setBackendDiscovery({});
    testing::resetStandardSettings();
  }

  // The GSettings store of the whole test program (see useGSettingsStore()).
  virtual std::string_view storeName() const { return "memory"; }

  DesktopProxySettings desktop() { return gnome.read().value(); }
  void setDesktop(const DesktopProxySettings& settings) { ASSERT_TRUE(gnome.write(settings)); }

  static bool dirty() { return UserDefaults::standard().boolValue(Configurator::kDirtyKey).value_or(false); }
  static bool applied() { return UserDefaults::standard().boolValue(Configurator::kAppliedKey).value_or(false); }
  static std::optional<Configurator::Snapshot> storedBackup() {
    const auto data = UserDefaults::standard().dataValue(Configurator::kBackupKey);
    if (!data) return std::nullopt;
    return Configurator::decodeSnapshot(std::string(data->begin(), data->end()));
  }

  testing::ScopedEnvironmentVariable sandbox{"APP_SANDBOX_CONTAINER_ID", std::nullopt};
  testing::ScopedEnvironmentVariable flatpak{"FLATPAK_ID", std::nullopt};
  GnomeSystemProxyBackend gnome;
};

}  // namespace nimbra
