// One window per user, started as an ordinary user would start it: whatever XDG_RUNTIME_DIR names
// (root's folder after `su`, another user's, one that cannot be made, one whose path is long), a
// second start brings the first window forward and ends; when no folder can hold the lock, the
// window says so once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/OrdinaryUser.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/shell/ChildProcess.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

// The user the program runs as, and the folders a user has: a home of its own and a temporary
// folder like /tmp (root's, everyone may add to it, the sticky bit on).
class SingleInstanceProcessTest : public ::testing::Test {
 protected:
  static constexpr uid_t kUser = 65534;
  static constexpr gid_t kGroup = 65534;

  void SetUp() override {
    if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root starts the program as another user";
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_exec);
    std::filesystem::create_directories(home());
    ASSERT_EQ(::chown(home().c_str(), kUser, kGroup), 0);
    std::filesystem::create_directories(temporary());
    ASSERT_EQ(::chmod(temporary().c_str(), 01777), 0);
  }

  std::filesystem::path home() const { return folder.path() / "home"; }
  std::filesystem::path temporary() const { return folder.path() / "tmp"; }
  // Where the program keeps the lock when XDG_RUNTIME_DIR cannot hold it.
  std::filesystem::path fallback() const { return temporary() / ("nimbra-zorve-" + std::to_string(kUser)); }

  std::map<std::string, std::string> environment(const std::filesystem::path& runtime) const {
    return {{"HOME", home().string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"XDG_DATA_HOME", (home() / ".local/share").string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"TMPDIR", temporary().string()},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"NIMBRA_IGNORE_DESKTOP_SETTINGS", "1"},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }

  // The program as the user, with their identity only (no root groups kept).
  static std::vector<std::string> asUser(std::vector<std::string> arguments) {
    std::vector<std::string> command = {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kGroup),
                                        "--clear-groups", "--"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }

  static void makeFolder(const std::filesystem::path& path, uid_t owner, mode_t mode) {
    std::filesystem::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  testing::TemporaryFolder folder;
};

TEST_F(SingleInstanceProcessTest, ASecondStartRaisesTheFirstWhateverTheRuntimeFolderIs) {
  const struct {
    const char* what;
    std::filesystem::path runtime;
    uid_t owner;
    mode_t mode;
    bool fallsBack;
  } cases[] = {
      // As after `su` from a root shell.
      {"root's folder", folder.path() / "root-runtime", 0, 0700, true},
      {"another user's folder", folder.path() / "their-runtime", testing::kAnotherUser, 0700, true},
      // /run/user/<uid> not made yet: only root may make it.
      {"missing under a folder of root's", folder.path() / "run-user", 0, 0755, true},
      // Longer than a socket address may be.
      {"a long path of the user's own", folder.path() / std::string(120, 'r'), kUser, 0700, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFolder(c.runtime, c.owner, c.mode);
    const auto runtime = c.owner == 0 && c.mode == 0755 ? c.runtime / std::to_string(kUser) : c.runtime;
    std::error_code ignored;
    std::filesystem::remove_all(fallback(), ignored);

    ChildProcess first(asUser({NIMBRA_SHELL_DRIVER, "--hide"}), environment(runtime));
    ASSERT_TRUE(first.waitForLine("launched", 30s));
    ChildProcess second(asUser({NIMBRA_ZORVE_PROGRAM}), environment(runtime));
    EXPECT_EQ(second.waitForExit(20s), 0);
    EXPECT_TRUE(first.waitForLine("shown", 10s));
    EXPECT_EQ(std::filesystem::exists(fallback() / "instance.lock"), c.fallsBack);
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(15s), 0);
  }
}

// Said once, and after the notice already up at start (a settings file that cannot be read) rather
// than in its place.
TEST_F(SingleInstanceProcessTest, AWindowWithNoFolderForTheLockSaysOnceThatItRunsAlone) {
  const auto runtime = folder.path() / "root-runtime";
  makeFolder(runtime, 0, 0700);
  // Someone else took the name of the user's folder in the shared temporary folder.
  makeFolder(fallback(), testing::kAnotherUser, 0700);
  const auto settings = home() / ".config/nimbra-zorve";
  for (const auto& made : {home() / ".config", settings}) makeFolder(made, kUser, 0700);
  { std::ofstream(settings / "defaults.json") << "not settings"; }
  ASSERT_EQ(::chown((settings / "defaults.json").c_str(), kUser, kGroup), 0);

  ChildProcess application(asUser({NIMBRA_SHELL_DRIVER, "--report-alerts", "--dismiss-alerts", "--language", "en"}),
                           environment(runtime));
  const auto first = application.nextLine(30s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->rfind("alert The settings file ", 0), 0u) << *first;
  ASSERT_TRUE(application.waitForLine("launched", 30s));
  const auto told = application.nextLine(30s);
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->rfind("alert This window runs on its own: neither the folder ", 0), 0u) << *told;
  EXPECT_NE(told->find((runtime / "nimbra-zorve").string()), std::string::npos) << *told;
  EXPECT_NE(told->find(fallback().string() + " (it belongs to another user, " + std::to_string(testing::kAnotherUser) + ")"),
            std::string::npos)
      << *told;
  application.signal(SIGTERM);
  EXPECT_EQ(application.waitForExit(15s), 0);
  // Nothing else was said before the window closed.
  EXPECT_EQ(application.readAll(5s), "");
}

}  // namespace
}  // namespace nimbra
