// The desktop's proxy settings in GIO's keyfile store, a file that other programs (the `gsettings`
// tool here) read and write too, as the command-line proxy run meets it: a process without a GLib
// main loop. A program of its own, as GIO keeps the first store a process asks for and the other
// engine tests keep the desktop's settings in memory.
#include <gtest/gtest.h>

#include <string_view>

#include "engine/SystemProxyConfigurator.h"
#include "engine/TunnelManager.h"
#include "tests/engine/SystemProxyConfiguratorFixture.h"
#include "tests/engine/TunnelManagerFixture.h"
#include "tests/support/GSettingsCommand.h"

namespace nimbra {
namespace {

using Configurator = SystemProxyConfigurator;
using Status = TunnelManager::Status;

class SystemProxyAcrossProcessesTest : public SystemProxyConfiguratorTest {
 protected:
  // The keyfile lives below this process's own XDG_CONFIG_HOME, which the child inherits.
  std::string_view storeName() const override { return "keyfile"; }
};

TEST_F(SystemProxyAcrossProcessesTest, AChangeAnotherProgramMadeMeanwhileIsSeenAndLeftAlone) {
  setDesktop(corporateProxy());
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  // The user points the desktop somewhere else while capture runs. This process runs no GLib main
  // loop, so nothing here heard of the change: the next read must find it all the same.
  ASSERT_TRUE(testing::runGSettings({"set", "org.gnome.system.proxy.http", "host", "user.example"}));
  EXPECT_FALSE(Configurator::status("127.0.0.1", 8899).pointsAtLocalProxy());
  Configurator::disableIfOurs("127.0.0.1", 8899);
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy.http", "host"}), "'user.example'");
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy", "mode"}), "'manual'");
  EXPECT_EQ(desktop().http, (DesktopProxyEndpoint{"user.example", 8899}));
  EXPECT_EQ(desktop().ignoreHosts, kOurBypassDomains) << "nothing of the backup was written back";
}

TEST_F(SystemProxyAcrossProcessesTest, AnotherProgramSeesTheAppliedAndTheRestoredSettings) {
  setDesktop({DesktopProxyMode::automatic, {"", 8080}, {"", 0}, {"localhost"}});
  ASSERT_TRUE(Configurator::apply("127.0.0.1", 8899).success);
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy", "mode"}), "'manual'");
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy.http", "host"}), "'127.0.0.1'");
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy.https", "port"}), "8899");
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy", "ignore-hosts"}),
            "['127.0.0.1', 'localhost', '*.local', '169.254.0.0/16']");

  Configurator::disableIfOurs("127.0.0.1", 8899);
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy", "mode"}), "'auto'");
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy", "ignore-hosts"}), "['localhost']");
}

class TunnelManagerAcrossProcessesTest : public TunnelManagerTest {
 protected:
  std::string_view storeName() const override { return "keyfile"; }
};

TEST_F(TunnelManagerAcrossProcessesTest, StopLeavesAProxyTheUserChoseDuringCaptureAlone) {
  start();
  proxy->answerStart(0);
  pump();
  ASSERT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy.https", "host"}), "'127.0.0.1'");
  ASSERT_TRUE(testing::runGSettings({"set", "org.gnome.system.proxy", "mode", "none"}));
  manager->stopCapture();
  proxy->answerStop(0);
  pump();
  EXPECT_EQ(seen.back(), Status::disconnected);
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy", "mode"}), "'none'");
  EXPECT_EQ(testing::runGSettings({"get", "org.gnome.system.proxy.https", "host"}), "'127.0.0.1'")
      << "the backup is not written over the user's choice";
}

}  // namespace
}  // namespace nimbra
