// The program in processes of its own: quitting by signal while capturing puts the desktop proxy
// back, and a second start brings the first window forward and ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/support/LoopbackClient.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/shell/ChildProcess.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::outputOf;

class ShellProcessTest : public ::testing::Test {
 protected:
  // Each test gets settings, captures, the desktop proxy keyfile and the single-instance folder
  // of its own.
  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", (folder.path() / "config").string()},
            {"XDG_DATA_HOME", (folder.path() / "data").string()},
            {"XDG_RUNTIME_DIR", runtime().string()},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"NIMBRA_IGNORE_DESKTOP_SETTINGS", "1"},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }
  std::filesystem::path runtime() const {
    const auto path = folder.path() / "runtime";
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  std::string gsettings(const std::string& schema, const std::string& key) const {
    return outputInEnvironment({"gsettings", "get", schema, key});
  }
  std::string outputInEnvironment(const std::vector<std::string>& arguments) const {
    ChildProcess child(arguments, environment());
    std::string output = child.readAll(10s);
    child.waitForExit(10s);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  testing::TemporaryFolder folder;
};

TEST_F(ShellProcessTest, SigtermWhileCapturingPutsTheDesktopProxyBackAndExitsZero) {
  ASSERT_EQ(gsettings("org.gnome.system.proxy", "mode"), "'none'");
  const std::uint16_t port = testing::unusedLoopbackPort();
  ChildProcess application({NIMBRA_SHELL_DRIVER, "--start-capture", std::to_string(port)}, environment());
  ASSERT_TRUE(application.started());
  ASSERT_TRUE(application.waitForLine("capturing", 20s));
  // Capture points the desktop at the local proxy…
  EXPECT_EQ(gsettings("org.gnome.system.proxy", "mode"), "'manual'");
  EXPECT_EQ(gsettings("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
  EXPECT_EQ(gsettings("org.gnome.system.proxy.https", "port"), std::to_string(port));
  // …and a logout's SIGTERM takes the quit path, which hands it back before the process ends.
  application.signal(SIGTERM);
  EXPECT_EQ(application.waitForExit(15s), 0);
  EXPECT_EQ(gsettings("org.gnome.system.proxy", "mode"), "'none'");
  EXPECT_EQ(gsettings("org.gnome.system.proxy.http", "host"), "''");
}

TEST_F(ShellProcessTest, EveryQuitSignalEndsTheApplicationWithZero) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    ChildProcess application({NIMBRA_SHELL_DRIVER}, environment());
    ASSERT_TRUE(application.waitForLine("launched", 20s)) << number;
    application.signal(number);
    EXPECT_EQ(application.waitForExit(15s), 0) << "signal " << number;
  }
}

// In the store edition the desktop proxy is the user's to set, and a quit the user asks for while
// it still points here waits on the quit alert. A signal (a logout, a kill, Ctrl-C in a terminal)
// does not wait on it: the process ends with zero and capture stops. The desktop's settings stay
// as the user made them, since this edition may not change them.
TEST_F(ShellProcessTest, EveryQuitSignalEndsTheStoreEditionWhileItsQuitAlertIsOpen) {
  auto storeEdition = environment();
  storeEdition["APP_SANDBOX_CONTAINER_ID"] = "org.nimbra.zorve";
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    const std::uint16_t port = testing::unusedLoopbackPort();
    // The user pointed the desktop at the local proxy by hand.
    outputInEnvironment({"gsettings", "set", "org.gnome.system.proxy", "mode", "manual"});
    for (const char* schema : {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https"}) {
      outputInEnvironment({"gsettings", "set", schema, "host", "127.0.0.1"});
      outputInEnvironment({"gsettings", "set", schema, "port", std::to_string(port)});
    }
    ChildProcess application({NIMBRA_SHELL_DRIVER, "--start-capture", std::to_string(port), "--ask-to-quit"},
                             storeEdition);
    ASSERT_TRUE(application.waitForLine("capturing", 20s)) << number;
    ASSERT_TRUE(application.waitForLine("quit-alert", 10s)) << number;
    // The question holds the user's quit.
    EXPECT_FALSE(application.waitForExit(300ms).has_value()) << number;
    EXPECT_GE(testing::connectLoopback(port).get(), 0) << number;
    application.signal(number);
    EXPECT_EQ(application.waitForExit(15s), 0) << "signal " << number;
    EXPECT_LT(testing::connectLoopback(port).get(), 0) << "capture still runs after signal " << number;
    EXPECT_EQ(gsettings("org.gnome.system.proxy", "mode"), "'manual'") << number;
    EXPECT_EQ(gsettings("org.gnome.system.proxy.https", "port"), std::to_string(port)) << number;
  }
}

TEST_F(ShellProcessTest, ASecondStartExitsZeroAndRaisesTheFirst) {
  ChildProcess first({NIMBRA_SHELL_DRIVER, "--hide"}, environment());
  ASSERT_TRUE(first.waitForLine("launched", 20s));
  ChildProcess second({NIMBRA_ZORVE_PROGRAM}, environment());
  EXPECT_EQ(second.waitForExit(15s), 0);
  EXPECT_TRUE(first.waitForLine("shown", 10s));
  // The first is still the running application.
  EXPECT_FALSE(first.waitForExit(200ms).has_value());
  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(15s), 0);
  // With the first gone, a new start runs as the application itself.
  ChildProcess third({NIMBRA_SHELL_DRIVER}, environment());
  EXPECT_TRUE(third.waitForLine("launched", 20s));
  third.signal(SIGTERM);
  EXPECT_EQ(third.waitForExit(15s), 0);
}

TEST_F(ShellProcessTest, RefusingTheFirstStartConsentQuitsWithZeroAndRecordsNothing) {
  ChildProcess application({NIMBRA_SHELL_DRIVER, "--first-start", "--refuse-consent"}, environment());
  ASSERT_TRUE(application.waitForLine("consent", 20s));
  EXPECT_EQ(application.waitForExit(15s), 0);
  const auto settings = folder.path() / "config/nimbra-zorve/defaults.json";
  std::ifstream file(settings);
  const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored.find("Nimbra.legalConsent"), std::string::npos) << stored;
}

TEST_F(ShellProcessTest, InstallingPutsTheProgramItsIconsAndItsDesktopFileInPlace) {
  const auto root = folder.path() / "install";
  ChildProcess install({"cmake", "--install", NIMBRA_BINARY_DIR, "--prefix", "/usr"}, {{"DESTDIR", root.string()}});
  install.readAll(60s);
  ASSERT_EQ(install.waitForExit(60s), 0);
  const auto share = root / "usr/share";
  EXPECT_TRUE(std::filesystem::exists(root / "usr/bin/nimbra-zorve"));
  EXPECT_TRUE(std::filesystem::exists(share / "icons/hicolor/scalable/apps/org.nimbra.zorve.svg"));
  for (const char* size : {"16x16", "32x32", "48x48", "128x128", "256x256", "512x512"})
    EXPECT_TRUE(std::filesystem::exists(share / "icons/hicolor" / size / "apps/org.nimbra.zorve.png")) << size;
  std::ifstream desktop(share / "applications/org.nimbra.zorve.desktop");
  const std::string text((std::istreambuf_iterator<char>(desktop)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nExec=nimbra-zorve\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=org.nimbra.zorve\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
}

}  // namespace
}  // namespace nimbra
