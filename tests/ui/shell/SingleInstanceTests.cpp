#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include <QSignalSpy>
#include <QTest>

#include "tests/support/TemporaryFolder.h"
#include "ui/shell/NimbraQuitSignals.h"
#include "ui/shell/NimbraSingleInstance.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Role = NimbraSingleInstance::Role;

TEST(SingleInstance, ASecondStartAsksTheFirstToRaiseItsWindow) {
  testing::TemporaryFolder folder;
  const auto runtime = folder.path() / "nimbra-zorve";
  NimbraSingleInstance first(runtime);
  ASSERT_EQ(first.start(), Role::primary);
  struct stat status {};
  ASSERT_EQ(::stat(runtime.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  QSignalSpy raised(&first, &NimbraSingleInstance::raiseRequested);
  // The second start waits for an answer, so it runs beside this thread's event loop.
  auto second = std::async(std::launch::async, [runtime] {
    NimbraSingleInstance other(runtime);
    return other.start(5s);
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return second.wait_for(0ms) == std::future_status::ready; }, 10000));
  EXPECT_EQ(second.get(), Role::secondary);
  EXPECT_EQ(raised.count(), 1);

  // Once the first lets go, a new start is the application again.
  first.close();
  NimbraSingleInstance third(runtime);
  EXPECT_EQ(third.start(), Role::primary);
}

// The folder may be kept elsewhere through a link of the user's own; a link or a folder of
// someone else (planted in a shared folder) is not used.
TEST(SingleInstance, AFolderThatIsNotTheUsersOwnIsNotUsed) {
  constexpr uid_t kSomeoneElse = 65534;
  const struct {
    const char* what;
    bool linkOfSomeoneElse;
    bool targetOfSomeoneElse;
    Role role;
  } cases[] = {
      {"the user's own link", false, false, Role::primary},
      {"a link planted by someone else", true, false, Role::unchecked},
      {"a link to someone else's folder", false, true, Role::unchecked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.linkOfSomeoneElse || c.targetOfSomeoneElse) && ::geteuid() != 0) continue;  // only root hands files over
    testing::TemporaryFolder folder;
    const auto target = folder.path() / "elsewhere";
    std::filesystem::create_directories(target);
    const auto link = folder.path() / "nimbra-zorve";
    std::filesystem::create_directory_symlink(target, link);
    if (c.linkOfSomeoneElse) {
      ASSERT_EQ(::lchown(link.c_str(), kSomeoneElse, kSomeoneElse), 0);
    }
    if (c.targetOfSomeoneElse) {
      ASSERT_EQ(::chown(target.c_str(), kSomeoneElse, kSomeoneElse), 0);
    }
    NimbraSingleInstance instance(link);
    EXPECT_EQ(instance.start(), c.role);
  }
}

TEST(SingleInstance, AStaleSocketOfADeadProcessDoesNotBlockTheStart) {
  testing::TemporaryFolder folder;
  const auto runtime = folder.path() / "nimbra-zorve";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  { std::ofstream(runtime / "instance.socket") << "left over"; }
  NimbraSingleInstance instance(runtime);
  EXPECT_EQ(instance.start(), Role::primary);
}

TEST(QuitSignals, EachQuitSignalArrivesOnTheMainLoop) {
  NimbraQuitSignals quitSignals;
  ASSERT_TRUE(quitSignals.isInstalled());
  QSignalSpy quit(&quitSignals, &NimbraQuitSignals::quitRequested);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(::raise(number), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quit.isEmpty(); }, 5000)) << number;
    EXPECT_EQ(quit.takeFirst().at(0).toInt(), number);
  }
}

}  // namespace
}  // namespace nimbra
