// Which save window the export opens, in the program's own process: the desktop's, through its
// portal, where the desktop offers one; Qt's own, in the interface language, where it does not.
// The program runs with the portal's platform theme, as a desktop that offers the portal (or the
// user) has it chosen; a stand-in for the portal answers on a bus of the test's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"
#include "tests/ui/shell/ChildProcess.h"
#include "tests/ui/shell/FakeFileChooserPortal.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::FakeFileChooserPortal;

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Each test has a bus of its own, with nothing on it that starts on demand: no portal that may be
// installed on the machine answers in the stand-in's place.
class SaveWindowProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"config", "data/nimbra-zorve", "runtime"}) {
      std::filesystem::create_directories(folder / name);
      ::chmod((folder / name).c_str(), 0700);
    }
    std::ofstream(folder / "data/nimbra-zorve/capture-events.jsonl") << "{\"line\":1}\n{\"line\":2}\n";
    const auto configuration = folder / "bus.conf";
    std::ofstream(configuration) << "<busconfig><type>session</type><listen>unix:tmpdir=" << folder.path().string()
                                 << "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                                    "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    bus = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + configuration.string(), "--nofork", "--print-address=1"},
        std::map<std::string, std::string>{});
    const auto address = bus->nextLine(30s);
    ASSERT_TRUE(address.has_value()) << "no bus";
    busAddress = *address;
  }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", (folder / "config").string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"NIMBRA_IGNORE_DESKTOP_SETTINGS", "1"},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"QT_QPA_PLATFORMTHEME", "xdgdesktopportal"}};
  }
  std::string captureFile() const { return contentsOf(folder / "data/nimbra-zorve/capture-events.jsonl"); }

  testing::TemporaryFolder folder;
  std::unique_ptr<ChildProcess> bus;
  std::string busAddress;
};

TEST_F(SaveWindowProcessTest, TheDesktopsOwnWindowWhereItsPortalOffersOne) {
  const auto chosen = folder / "chosen.jsonl";
  FakeFileChooserPortal portal(busAddress, chosen);
  ASSERT_TRUE(portal.isRegistered());
  ChildProcess application({NIMBRA_SHELL_DRIVER, "--export"}, environment());
  ASSERT_TRUE(application.waitForLine("desktop-dialog", 30s));
  ASSERT_TRUE(application.waitForLine("exported " + chosen.string(), 30s));
  EXPECT_EQ(contentsOf(chosen), captureFile());
  const auto requests = portal.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method.toStdString(), "SaveFile");
  EXPECT_EQ(requests[0].currentName.toStdString(), "Nimbra-Zorve-Capture.jsonl");
  application.signal(SIGTERM);
  EXPECT_EQ(application.waitForExit(15s), 0);
}

// A portal without a file chooser (as where none runs): the portal's theme has no window to offer,
// and Qt's own comes up in the language of the window.
TEST_F(SaveWindowProcessTest, QtsOwnWindowInTheInterfaceLanguageWhereTheDesktopOffersNone) {
  FakeFileChooserPortal portal(busAddress, std::nullopt);
  ASSERT_TRUE(portal.isRegistered());
  struct Case {
    const char* language;
    const char* line;
  };
  for (const Case& expected : {Case{"zh-Hans", "toolkit-dialog 另存为|保存(&S)"}, Case{"en", "toolkit-dialog Save As|&Save"},
                               Case{"ko", "toolkit-dialog 다른 이름으로 저장|저장(&S)"}}) {
    ChildProcess application({NIMBRA_SHELL_DRIVER, "--export", "--language", expected.language}, environment());
    EXPECT_TRUE(application.waitForLine(expected.line, 30s)) << expected.language;
    application.signal(SIGTERM);
    EXPECT_EQ(application.waitForExit(15s), 0) << expected.language;
  }
  EXPECT_TRUE(portal.requests().empty());
}

}  // namespace
}  // namespace nimbra
