#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "localization/Localization.h"
#include "engine/SystemProxyConfigurator.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "platform/UserDefaults.h"
#include "tests/engine/SystemProxyConfiguratorFixture.h"

namespace nimbra {
namespace {

using Configurator = SystemProxyConfigurator;

TEST_F(SystemProxyConfiguratorTest, ApplyPointsBothProxiesAtTheLocalProxyAndTheUsersOwnSettingsComeBack) {
  struct Case {
    const char* what;
    DesktopProxySettings before;
  };
  const std::vector<Case> cases = {
      {"a corporate proxy", corporateProxy()},
      {"no proxy, with hosts kept for later", {DesktopProxyMode::none, {"old.example", 8080}, {"", 0}, {"localhost"}}},
      {"an auto-configuration", {DesktopProxyMode::automatic, {"", 8080}, {"", 0}, {"localhost", "127.0.0.0/8", "::1"}}},
      {"no bypass hosts at all", {DesktopProxyMode::manual, {"proxy.example", 80}, {"", 0}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setDesktop(c.before);

    const auto result = Configurator::apply("127.0.0.1", 8899);
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.message);
    EXPECT_TRUE(Configurator::status("127.0.0.1", 8899).pointsAtLocalProxy());
    EXPECT_EQ(desktop(), (DesktopProxySettings{DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"127.0.0.1", 8899},
                                               kOurBypassDomains}));
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(applied());
    EXPECT_EQ(UserDefaults::standard().stringListValue(Configurator::kManagedServicesKey),
              std::vector<std::string>{"GNOME"});
    const auto backup = storedBackup();
    ASSERT_TRUE(backup);
    ASSERT_EQ(backup->services.size(), 1u);
    EXPECT_EQ(backup->services[0].name, "GNOME");
    EXPECT_EQ(backup->services[0].httpHost, c.before.http.host);
    EXPECT_EQ(backup->services[0].mode, std::string(to_string(c.before.mode)));

    Configurator::disableIfOurs("127.0.0.1", 8899);
    EXPECT_EQ(desktop(), c.before);
    EXPECT_FALSE(Configurator::status("127.0.0.1", 8899).pointsAtLocalProxy());
    EXPECT_FALSE(dirty());
    EXPECT_FALSE(applied());
    EXPECT_FALSE(UserDefaults::standard().contains(Configurator::kBackupKey));
    EXPECT_FALSE(UserDefaults::standard().contains(Configurator::kManagedServicesKey));
  }
}

TEST_F(SystemProxyConfiguratorTest, StatusMatchesOnlyAnEnabledProxyAtTheSameHostAndPort) {
  struct Case {
    const char* what;
    DesktopProxySettings settings;
    bool http;
    bool https;
  };
  const std::vector<Case> cases = {
      {"both ours", {DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"127.0.0.1", 8899}, {}}, true, true},
      {"switched off", {DesktopProxyMode::none, {"127.0.0.1", 8899}, {"127.0.0.1", 8899}, {}}, false, false},
      {"auto-configuration", {DesktopProxyMode::automatic, {"127.0.0.1", 8899}, {"127.0.0.1", 8899}, {}}, false, false},
      {"host written as localhost", {DesktopProxyMode::manual, {"localhost", 8899}, {"localhost", 8899}, {}}, false, false},
      {"another port", {DesktopProxyMode::manual, {"127.0.0.1", 8898}, {"127.0.0.1", 8898}, {}}, false, false},
      {"only the web proxy", {DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"proxy.example", 8899}, {}}, true, false},
      {"secure proxy without host", {DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"", 8899}, {}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setDesktop(c.settings);
    const auto status = Configurator::status("127.0.0.1", 8899);
    EXPECT_EQ(status.http.matchesNimbra, c.http);
    EXPECT_EQ(status.https.matchesNimbra, c.https);
    EXPECT_EQ(status.pointsAtLocalProxy(), c.http && c.https);
    EXPECT_EQ(status.http.host, c.settings.http.host);
    EXPECT_EQ(status.http.port, c.settings.http.port);
  }
}

TEST_F(SystemProxyConfiguratorTest, ASecondApplyKeepsTheFirstBackupAndReplacesTheTarget) {
  setDesktop(corporateProxy());
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  const auto first = storedBackup();
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 9000).success);
  EXPECT_EQ(storedBackup(), first);
  EXPECT_TRUE(Configurator::status("127.0.0.1", 9000).pointsAtLocalProxy());

  Configurator::disableIfOurs("127.0.0.1", 9000);
  EXPECT_EQ(desktop(), corporateProxy());
}

TEST_F(SystemProxyConfiguratorTest, RestoreGivesWayToAChangeTheUserMadeWhileCaptureRan) {
  setDesktop(corporateProxy());
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  const DesktopProxySettings usersChange{DesktopProxyMode::manual, {"other.example", 8000}, {"other.example", 8000}, {}};
  setDesktop(usersChange);

  Configurator::restoreBackup();
  EXPECT_EQ(desktop(), usersChange);
  EXPECT_FALSE(UserDefaults::standard().contains(Configurator::kBackupKey));
  EXPECT_FALSE(dirty());
}

TEST_F(SystemProxyConfiguratorTest, RestoreStillWorksAfterThePortSettingChanged) {
  setDesktop(corporateProxy());
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  // The user picked another port before the next stop: the proxies still point at the old one.
  Configurator::disableIfOurs("127.0.0.1", 9999);
  EXPECT_EQ(desktop(), corporateProxy());
}

TEST_F(SystemProxyConfiguratorTest, ABackupOlderThanTheUsersOwnChangeIsDroppedNotRestored) {
  setDesktop(corporateProxy());
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  // The application ended without restoring; the user then set up their proxy by hand.
  const DesktopProxySettings usersChange{DesktopProxyMode::automatic, {"", 0}, {"", 0}, {"localhost"}};
  setDesktop(usersChange);

  // At the next start the settings are not ours: nothing changes and the old backup goes.
  Configurator::disableIfOurs("127.0.0.1", 8899);
  EXPECT_EQ(desktop(), usersChange);
  EXPECT_FALSE(UserDefaults::standard().contains(Configurator::kBackupKey));

  // The next capture backs up and later restores the user's current settings.
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  Configurator::disableIfOurs("127.0.0.1", 8899);
  EXPECT_EQ(desktop(), usersChange);
}

TEST_F(SystemProxyConfiguratorTest, AnApplyOverAStaleBackupTakesAFreshOne) {
  setDesktop(corporateProxy());
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  const DesktopProxySettings usersChange{DesktopProxyMode::none, {"later.example", 1080}, {"", 0}, {"localhost"}};
  setDesktop(usersChange);

  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  Configurator::disableIfOurs("127.0.0.1", 8899);
  EXPECT_EQ(desktop(), usersChange);
}

TEST_F(SystemProxyConfiguratorTest, DisableIfOursLeavesSettingsThatAreOnlyPartlyOursAlone) {
  const DesktopProxySettings partly{DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"proxy.example", 443}, {}};
  setDesktop(partly);
  UserDefaults::standard().set(Configurator::kDirtyKey, true);
  UserDefaults::standard().set(Configurator::kAppliedKey, true);

  Configurator::disableIfOurs("127.0.0.1", 8899);
  EXPECT_EQ(desktop(), partly);
  EXPECT_FALSE(dirty());
  EXPECT_FALSE(applied());
}

TEST_F(SystemProxyConfiguratorTest, DisableIfOursWithoutBackupSwitchesTheProxyOff) {
  const DesktopProxySettings ours{DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"127.0.0.1", 8899}, {"localhost"}};
  setDesktop(ours);
  Configurator::disableIfOurs("127.0.0.1", 8899);
  auto expected = ours;
  expected.mode = DesktopProxyMode::none;
  EXPECT_EQ(desktop(), expected);
}

TEST_F(SystemProxyConfiguratorTest, ABackupThatIsEmptyOrUnreadableIsClearedAndOurProxySwitchedOff) {
  const DesktopProxySettings ours{DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"127.0.0.1", 8899}, {}};
  for (const std::string stored : {R"({"services":[]})", "not json", R"({"services":[{"name":"GNOME"}]})"}) {
    SCOPED_TRACE(stored);
    setDesktop(ours);
    auto& defaults = UserDefaults::standard();
    defaults.set(Configurator::kBackupKey, DefaultsData(stored.begin(), stored.end()));
    defaults.set(Configurator::kDirtyKey, true);
    defaults.set(Configurator::kTargetKey, std::string("127.0.0.1:8899"));
    Configurator::disableIfOurs("127.0.0.1", 8899);
    EXPECT_EQ(desktop().mode, DesktopProxyMode::none);
    EXPECT_FALSE(defaults.contains(Configurator::kBackupKey));
    EXPECT_FALSE(dirty());
  }
}

TEST_F(SystemProxyConfiguratorTest, SnapshotJsonRoundTripsAndNeedsEveryKey) {
  Configurator::Snapshot snapshot{{{"GNOME", true, "10.0.0.1", 3128, false, "", 0, {"a.example", "b.example"}, "manual"},
                                   {"Work's Desktop", false, "", 0, true, "h", 1, {}, std::nullopt}}};
  EXPECT_EQ(Configurator::decodeSnapshot(Configurator::encodeSnapshot(snapshot)), snapshot);

  const std::string complete =
      R"({"name":"GNOME","httpEnabled":true,"httpHost":"h","httpPort":1,"httpsEnabled":false,"httpsHost":"","httpsPort":0,"bypassDomains":[]})";
  EXPECT_TRUE(Configurator::decodeSnapshot(R"({"services":[)" + complete + "]}"));
  EXPECT_TRUE(Configurator::decodeSnapshot(R"({"extra":1,"services":[)" + complete + "]}"));
  for (const std::string broken : {
           R"({"services":[{"name":"GNOME","httpEnabled":true}]})",
           R"({"services":[{"name":"GNOME","httpEnabled":"yes","httpHost":"h","httpPort":1,"httpsEnabled":false,"httpsHost":"","httpsPort":0,"bypassDomains":[]}]})",
           R"({"services":[{"name":"GNOME","httpEnabled":true,"httpHost":"h","httpPort":1,"httpsEnabled":false,"httpsHost":"","httpsPort":0,"bypassDomains":[1]}]})",
           R"({"services":{}})", "[]", ""}) {
    EXPECT_FALSE(Configurator::decodeSnapshot(broken)) << broken;
  }
}

TEST_F(SystemProxyConfiguratorTest, TheStoreEditionChangesNothing) {
  for (const char* marker : {"APP_SANDBOX_CONTAINER_ID", "FLATPAK_ID"}) {
    SCOPED_TRACE(marker);
    const DesktopProxySettings ours{DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"127.0.0.1", 8899}, {}};
    setDesktop(ours);
    UserDefaults::standard().set(Configurator::kDirtyKey, true);
    ::setenv(marker, "", 1);

    EXPECT_TRUE(Configurator::isStoreEdition());
    EXPECT_FALSE(Configurator::canModifySystemProxy());
    const auto result = Configurator::apply("127.0.0.1", 9000);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, localized("当前为沙盒版，无法自动修改系统代理。"));
    EXPECT_EQ(Configurator::lastErrorMessage(), result.message);
    Configurator::disableIfOurs("127.0.0.1", 8899);
    Configurator::restoreBackup();
    EXPECT_EQ(desktop(), ours);
    EXPECT_TRUE(dirty());
    EXPECT_FALSE(UserDefaults::standard().contains(Configurator::kBackupKey));
    ::unsetenv(marker);
  }
  EXPECT_TRUE(Configurator::canModifySystemProxy());
}

TEST_F(SystemProxyConfiguratorTest, WithoutADesktopBackendTheSystemProxyCannotBeChanged) {
  Configurator::setBackendDiscovery([] { return SystemProxyBackends{}; });
  EXPECT_FALSE(Configurator::canModifySystemProxy());
  EXPECT_TRUE(Configurator::listNetworkServices().empty());
  EXPECT_EQ(Configurator::status("127.0.0.1", 8899), Configurator::Status{});
  const auto result = Configurator::apply("127.0.0.1", 8899, true);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, localized("未找到可修改的桌面代理设置，无法自动修改系统代理。"));
  EXPECT_FALSE(UserDefaults::standard().contains(Configurator::kBackupKey));
  EXPECT_FALSE(UserDefaults::standard().contains(Configurator::kDirtyKey));
}

// A backend that accepts writes but never changes: the desktop refused them.
class UnchangingBackend final : public SystemProxyBackend {
 public:
  explicit UnchangingBackend(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  std::optional<DesktopProxySettings> read() override { return corporateProxy(); }
  bool write(const DesktopProxySettings&) override { return false; }

 private:
  std::string name_;
};

TEST_F(SystemProxyConfiguratorTest, VPNLikeServicesAreNeverTouched) {
  struct Case {
    const char* name;
    bool vpn;
  };
  for (const auto& c : std::vector<Case>{{"GNOME", false}, {"Wi-Fi", false}, {"Corp VPN", true}, {"MyTunnelService", true},
                                         {"WireGuard", true}, {"ClashX", true}, {"OpenVPN Connect", true},
                                         {"Shadowrocket", true}, {"Surge", true}}) {
    EXPECT_EQ(Configurator::isVPNLikeService(c.name), c.vpn) << c.name;
  }
  Configurator::setBackendDiscovery([] { return SystemProxyBackends{std::make_shared<UnchangingBackend>("Work VPN")}; });
  EXPECT_EQ(Configurator::listNetworkServices(), std::vector<std::string>{"Work VPN"});
  EXPECT_TRUE(Configurator::nonVPNNetworkServices().empty());
  EXPECT_FALSE(Configurator::canModifySystemProxy());
}

TEST_F(SystemProxyConfiguratorTest, AnApplyThatDoesNotTakeEffectReportsItAndKeepsTheBackup) {
  Configurator::setBackendDiscovery([] { return SystemProxyBackends{std::make_shared<UnchangingBackend>("KDE")}; });
  const auto result = Configurator::apply("127.0.0.1", 8899, true);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, localized("桌面代理设置未生效，系统代理未写入。"));
  EXPECT_FALSE(dirty());
  EXPECT_FALSE(applied());
  const auto backup = storedBackup();
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->services.at(0).httpHost, "proxy.corp.example");
}

// A backend that records, when it is written, what the settings file on disk holds by then.
class DiskCheckingBackend final : public SystemProxyBackend {
 public:
  std::string name() const override { return "GNOME"; }
  std::optional<DesktopProxySettings> read() override { return current; }
  bool write(const DesktopProxySettings& settings) override {
    const UserDefaults onDisk(UserDefaults::standard().filePath());
    backupOnDiskAtWrite = onDisk.dataValue(Configurator::kBackupKey).has_value();
    targetOnDiskAtWrite = onDisk.stringValue(Configurator::kTargetKey);
    current = settings;
    return true;
  }

  DesktopProxySettings current = corporateProxy();
  bool backupOnDiskAtWrite = false;
  std::optional<std::string> targetOnDiskAtWrite;
};

TEST_F(SystemProxyConfiguratorTest, TheBackupIsOnDiskInOneWriteBeforeTheDesktopChanges) {
  auto backend = std::make_shared<DiskCheckingBackend>();
  Configurator::setBackendDiscovery([backend] { return SystemProxyBackends{backend}; });
  std::atomic<int> writes = 0;
  UserDefaults::standard().setBeforeReplaceHookForTesting([&] { return ++writes, true; });

  EXPECT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  EXPECT_TRUE(backend->backupOnDiskAtWrite) << "a crash after the change can still put the user's settings back";
  EXPECT_EQ(backend->targetOnDiskAtWrite, "127.0.0.1:8899");
  EXPECT_EQ(writes, 2) << "the backup and its target together, then the flags";

  writes = 0;
  Configurator::disableIfOurs("127.0.0.1", 8899);
  EXPECT_EQ(backend->current, corporateProxy());
  EXPECT_EQ(writes, 1) << "clearing the stored state is one write";
  const UserDefaults onDisk(UserDefaults::standard().filePath());
  EXPECT_FALSE(onDisk.contains(Configurator::kBackupKey));
  EXPECT_EQ(onDisk.boolValue(Configurator::kDirtyKey), false);
  UserDefaults::standard().setBeforeReplaceHookForTesting({});
}

TEST_F(SystemProxyConfiguratorTest, AnApplyWhoseBackupCannotBeStoredLeavesTheUsersSettingsInPlace) {
  struct Case {
    const char* what;
    int writesThatSucceed;  // before the settings file stops taking any
  };
  const Case cases[] = {
      {"the backup itself", 0},
      {"the flags that say it is to be restored", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto backend = std::make_shared<DiskCheckingBackend>();
    Configurator::setBackendDiscovery([backend] { return SystemProxyBackends{backend}; });
    int writes = 0;
    UserDefaults::standard().setBeforeReplaceHookForTesting([&] { return writes++ < c.writesThatSucceed; });

    const auto result = Configurator::apply("127.0.0.1", 8899);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failure, Configurator::ApplyFailure::backupNotStored);
    EXPECT_EQ(result.message, localized("无法保存桌面代理设置的备份，系统代理未写入。"));
    EXPECT_EQ(backend->current, corporateProxy()) << "the desktop is as the user left it";
    EXPECT_FALSE(dirty());

    UserDefaults::standard().setBeforeReplaceHookForTesting({});
    Configurator::disableIfOurs("127.0.0.1", 8899);
    EXPECT_EQ(backend->current, corporateProxy());
    EXPECT_FALSE(UserDefaults::standard().contains(Configurator::kBackupKey));
  }
}

// The desktop proxy's bookkeeping flags are the program's own: they are stored only when they
// differ from what the file reads as (a flag that is absent reads as false), so handing back a
// desktop that does not point here, at every start and quit, leaves a file laid out by hand as it
// was; flags left set by a run that ended without handing the desktop back are cleared.
TEST_F(SystemProxyConfiguratorTest, TheBookkeepingFlagsAreStoredOnlyWhenTheirValueChanges) {
  const struct {
    const char* what;
    std::string flags;  // in the file besides the user's own key
    bool written;
  } cases[] = {
      {"neither flag in the file", "", false},
      {"both flags false", "  \"Nimbra.systemProxyApplied\": false,\r\n  \"Nimbra.systemProxyDirty\": false,\r\n", false},
      {"flags left set by a run that ended abruptly",
       "  \"Nimbra.systemProxyApplied\": true,\r\n  \"Nimbra.systemProxyDirty\": true,\r\n", true},
  };
  const auto settings = UserDefaults::standard().filePath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setDesktop(corporateProxy());
    const std::string handLaid = "{\r\n" + c.flags + "  \"my.notes\": \"caf\\u00e9\"\r\n}\r\n";
    std::filesystem::create_directories(settings.parent_path());
    std::filesystem::remove(settings);
    std::ofstream(settings, std::ios::binary) << handLaid;
    struct stat before {};
    ASSERT_EQ(::stat(settings.c_str(), &before), 0);
    UserDefaults::standard().reload();

    Configurator::disableIfOurs("127.0.0.1", 8899);  // the start
    Configurator::disableIfOurs("127.0.0.1", 8899);  // the quit
    EXPECT_TRUE(UserDefaults::standard().flush());

    struct stat after {};
    ASSERT_EQ(::stat(settings.c_str(), &after), 0);
    std::ifstream in(settings, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes != handLaid, c.written);
    EXPECT_EQ(after.st_ino != before.st_ino, c.written);
    EXPECT_FALSE(dirty());
    EXPECT_FALSE(applied());
    EXPECT_EQ(desktop(), corporateProxy()) << "the user's own settings stay";
  }
  std::filesystem::remove(settings);
  UserDefaults::standard().reload();
}

}  // namespace
}  // namespace nimbra
