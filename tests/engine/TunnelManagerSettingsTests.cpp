#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "localization/Localization.h"
#include "engine/SystemProxyConfigurator.h"
#include "engine/TunnelManager.h"
#include "platform/UserDefaults.h"
#include "tests/support/GSettingsStore.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/StandardSettings.h"

namespace nimbra {
namespace {

using Values = std::vector<std::pair<std::string, DefaultsValue>>;

// Nothing in the settings file and the machine's own desktop backends, before and after each test.
class TunnelManagerSettings : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetStandardSettings(); }
  void TearDown() override {
    SystemProxyConfigurator::setBackendDiscovery({});
    testing::resetStandardSettings();
  }
};

void store(const Values& values) {
  auto& defaults = UserDefaults::standard();
  for (const auto* key : {"Nimbra.localProxyPort", "Nimbra.enableMITM", "Nimbra.mitmAllowlist", "Nimbra.mitmBypassList",
                          "Nimbra.redactDecryptedPayloads", "Nimbra.rotateCaptureFiles", "Nimbra.headerOnlyCapture",
                          "Nimbra.jsonlLimitMB", "Nimbra.defaultCaptureAction", "Nimbra.captureRuleText",
                          "Nimbra.enableMacOSProxy"}) {
    defaults.remove(key);
  }
  for (const auto& [key, value] : values) defaults.set(key, value);
}

LocalProxyConfiguration defaultConfiguration() {
  LocalProxyConfiguration configuration;
  configuration.port = 8899;
  configuration.rotateCaptureFiles = true;
  configuration.jsonlLimitBytes = 52'428'800;
  configuration.payloadLimitBytes = 65'536;
  configuration.defaultCaptureAction = "full";
  return configuration;
}

void expectSame(const LocalProxyConfiguration& actual, const LocalProxyConfiguration& expected) {
  EXPECT_EQ(actual.port, expected.port);
  EXPECT_EQ(actual.enableMITM, expected.enableMITM);
  EXPECT_EQ(actual.mitmAllowlist, expected.mitmAllowlist);
  EXPECT_EQ(actual.mitmBypassList, expected.mitmBypassList);
  EXPECT_EQ(actual.redactDecryptedPayloads, expected.redactDecryptedPayloads);
  EXPECT_EQ(actual.rotateCaptureFiles, expected.rotateCaptureFiles);
  EXPECT_EQ(actual.headerOnlyCapture, expected.headerOnlyCapture);
  EXPECT_EQ(actual.jsonlLimitBytes, expected.jsonlLimitBytes);
  EXPECT_EQ(actual.payloadLimitBytes, expected.payloadLimitBytes);
  EXPECT_EQ(actual.defaultCaptureAction, expected.defaultCaptureAction);
  EXPECT_EQ(actual.captureRules, expected.captureRules);
}

TEST_F(TunnelManagerSettings, StoredSettingsBecomeTheRunsConfiguration) {
  using Change = std::function<void(LocalProxyConfiguration&)>;
  struct Case {
    const char* what;
    Values stored;
    std::optional<bool> callerMITM;
    Change expected;
  };
  const std::vector<Case> cases = {
      {"nothing stored", {}, std::nullopt, [](auto&) {}},
      {"port 0", {{"Nimbra.localProxyPort", std::int64_t{0}}}, std::nullopt, [](auto&) {}},
      {"port -1", {{"Nimbra.localProxyPort", std::int64_t{-1}}}, std::nullopt, [](auto&) {}},
      {"port 65536", {{"Nimbra.localProxyPort", std::int64_t{65536}}}, std::nullopt, [](auto&) {}},
      {"port 65535", {{"Nimbra.localProxyPort", std::int64_t{65535}}}, std::nullopt, [](auto& c) { c.port = 65535; }},
      {"port 1", {{"Nimbra.localProxyPort", std::int64_t{1}}}, std::nullopt, [](auto& c) { c.port = 1; }},
      {"port as text", {{"Nimbra.localProxyPort", std::string("9001")}}, std::nullopt, [](auto& c) { c.port = 9001; }},
      {"limit 0 MB", {{"Nimbra.jsonlLimitMB", std::int64_t{0}}}, std::nullopt, [](auto&) {}},
      {"limit -5 MB", {{"Nimbra.jsonlLimitMB", std::int64_t{-5}}}, std::nullopt, [](auto&) {}},
      {"limit 4096 MB", {{"Nimbra.jsonlLimitMB", std::int64_t{4096}}}, std::nullopt,
       [](auto& c) { c.jsonlLimitBytes = 4'294'967'296ull; }},
      {"limit beyond a terabyte", {{"Nimbra.jsonlLimitMB", std::int64_t{1} << 60}}, std::nullopt,
       [](auto& c) { c.jsonlLimitBytes = 1ull << 40; }},
      {"rotation off", {{"Nimbra.rotateCaptureFiles", false}}, std::nullopt, [](auto& c) { c.rotateCaptureFiles = false; }},
      {"default action none", {{"Nimbra.defaultCaptureAction", std::string("none")}}, std::nullopt,
       [](auto& c) { c.defaultCaptureAction = "none"; }},
      {"default action with a capital", {{"Nimbra.defaultCaptureAction", std::string("Metadata")}}, std::nullopt,
       [](auto&) {}},
      {"stored MITM", {{"Nimbra.enableMITM", true}}, std::nullopt, [](auto& c) { c.enableMITM = true; }},
      {"caller's MITM wins", {{"Nimbra.enableMITM", true}}, false, [](auto&) {}},
      {"caller turns MITM on", {}, true, [](auto& c) { c.enableMITM = true; }},
      {"flags stored as number and text",
       {{"Nimbra.redactDecryptedPayloads", std::int64_t{1}}, {"Nimbra.headerOnlyCapture", std::string("YES")}},
       std::nullopt, [](auto& c) { c.redactDecryptedPayloads = c.headerOnlyCapture = true; }},
      {"lists", {{"Nimbra.mitmAllowlist", std::vector<std::string>{"a.example", "b.example"}},
                 {"Nimbra.mitmBypassList", std::string("not a list")}},
       std::nullopt, [](auto& c) { c.mitmAllowlist = {"a.example", "b.example"}; }},
      {"rules from the stored text",
       {{"Nimbra.captureRuleText", std::string("# mine\n\nTCP\tSUFFIX   Example.ORG. Metadata\nany all * none\n")}},
       std::nullopt,
       [](auto& c) {
         c.captureRules = {{"tcp", "suffix", "example.org.", "metadata"}, {"any", "all", "*", "none"}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store(c.stored);
    const auto result = TunnelManager::makeConfiguration(c.callerMITM);
    EXPECT_FALSE(result.error);
    auto expected = defaultConfiguration();
    c.expected(expected);
    expectSame(result.configuration, expected);
    EXPECT_EQ(TunnelManager::localProxyAddress(), "127.0.0.1:" + std::to_string(expected.port));
  }
}

TEST_F(TunnelManagerSettings, ABadRuleLineNamesItsLineAndReason) {
  store({{"Nimbra.captureRuleText", std::string("any all * full\n\nany domain *.example.com full\n")}});
  const auto result = TunnelManager::makeConfiguration(std::nullopt);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, ManagerError::Code::invalidCaptureRule);
  EXPECT_EQ(result.error->line, 3);
  EXPECT_EQ(result.error->message, localized("精确域名不能包含通配符；请改用后缀匹配"));
  EXPECT_EQ(result.error->localizedDescription(),
            localizedFormat("抓包规则第 %@ 行无效：%@", "3", localized("精确域名不能包含通配符；请改用后缀匹配")));
}

TEST_F(TunnelManagerSettings, DefaultCaptureActionIsStoredByName) {
  store({});
  EXPECT_EQ(TunnelManager::storedDefaultCaptureAction(), CaptureAction::full);
  TunnelManager::saveDefaultCaptureAction(CaptureAction::metadata);
  EXPECT_EQ(UserDefaults::standard().stringValue("Nimbra.defaultCaptureAction"), "metadata");
  EXPECT_EQ(TunnelManager::storedDefaultCaptureAction(), CaptureAction::metadata);
}

TEST_F(TunnelManagerSettings, TheDesktopProxyOptionNeedsADesktopThatMayBeChanged) {
  ASSERT_TRUE(testing::useGSettingsStore("memory"));
  struct FixedBackend final : SystemProxyBackend {
    std::string name() const override { return "GNOME"; }
    std::optional<DesktopProxySettings> read() override { return DesktopProxySettings{}; }
    bool write(const DesktopProxySettings&) override { return true; }
  };
  SystemProxyConfigurator::setBackendDiscovery([] { return SystemProxyBackends{std::make_shared<FixedBackend>()}; });
  store({});
  EXPECT_TRUE(TunnelManager::isMacOSProxyEnabled());
  store({{"Nimbra.enableMacOSProxy", false}});
  EXPECT_FALSE(TunnelManager::isMacOSProxyEnabled());
  store({{"Nimbra.enableMacOSProxy", true}});
  {
    const testing::ScopedEnvironmentVariable storeEdition("APP_SANDBOX_CONTAINER_ID", "x");
    EXPECT_FALSE(TunnelManager::isMacOSProxyEnabled());
  }
  SystemProxyConfigurator::setBackendDiscovery([] { return SystemProxyBackends{}; });
  EXPECT_FALSE(TunnelManager::isMacOSProxyEnabled());
  SystemProxyConfigurator::setBackendDiscovery({});
}

}  // namespace
}  // namespace nimbra
