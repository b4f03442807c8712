#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <QSignalSpy>
#include <QTest>

#include "localization/Localization.h"
#include "platform/FolderHandle.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TemporaryFolder.h"
#include "ui/shell/NimbraQuitSignals.h"
#include "ui/shell/NimbraSingleInstance.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Role = NimbraSingleInstance::Role;

// The socket is reached through the folder, so a folder path too long for a socket address of
// its own works as well as a short one.
TEST(SingleInstance, ASecondStartAsksTheFirstToRaiseItsWindow) {
  for (const std::string& folderName : {std::string("nimbra-zorve"), std::string(120, 'n')}) {
    SCOPED_TRACE(folderName.size());
    testing::TemporaryFolder folder;
    const auto runtime = folder.path() / folderName;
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
}

// A runtime folder that cannot be used (another user's) gives way to the next: both starts meet
// there, and the second raises the first.
TEST(SingleInstance, ARefusedFolderGivesWayToTheNextWhereBothStartsMeet) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root hands files over";
  testing::TemporaryFolder folder;
  const auto theirs = folder.path() / "theirs" / "nimbra-zorve";
  std::filesystem::create_directories(theirs);
  testing::handToAnotherUser(theirs);
  const std::vector<std::filesystem::path> folders = {theirs, folder.path() / "fallback"};

  NimbraSingleInstance first(folders);
  ASSERT_EQ(first.start(), Role::primary);
  EXPECT_EQ(first.folder(), folders[1]);
  ASSERT_EQ(first.refusedFolders().size(), 1u);
  EXPECT_EQ(first.refusedFolders()[0].folder, theirs);
  EXPECT_EQ(first.refusedFolders()[0].refusal.reason, PathRefusal::Reason::anotherUsersFolder);
  EXPECT_FALSE(first.runsAloneNotice().has_value());

  QSignalSpy raised(&first, &NimbraSingleInstance::raiseRequested);
  auto second = std::async(std::launch::async, [folders] {
    NimbraSingleInstance other(folders);
    return other.start(5s);
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return second.wait_for(0ms) == std::future_status::ready; }, 10000));
  EXPECT_EQ(second.get(), Role::secondary);
  EXPECT_EQ(raised.count(), 1);
}

// With no folder usable the window runs alone and says which folders and why, in the window's
// language.
TEST(SingleInstance, NoUsableFolderRunsAloneAndNamesEachFolderAndWhy) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root hands files over";
  testing::TemporaryFolder folder;
  const auto theirs = folder.path() / "theirs";
  std::filesystem::create_directories(theirs);
  testing::handToAnotherUser(theirs);
  const auto notAFolder = folder.path() / "file";
  { std::ofstream(notAFolder) << "a file"; }
  // The user's own folder, holding the lock a run as root left in it.
  const auto rootsLock = folder.path() / "roots-lock";
  std::filesystem::create_directories(rootsLock);
  ::chmod(rootsLock.c_str(), 0700);
  { std::ofstream(rootsLock / "instance.lock") << ""; }
  ::chmod((rootsLock / "instance.lock").c_str(), 0600);
  const auto other = std::to_string(testing::kAnotherUser);

  const struct {
    const char* language;
    std::vector<std::filesystem::path> folders;
    std::string said;
  } cases[] = {
      {"zh-Hans", {theirs},
       "这个窗口将单独运行：无法使用文件夹“" + theirs.string() + "”，它属于另一个用户“" + other +
           "”。再次启动 Nimbra Zorve 会打开另一个窗口。"},
      {"en", {theirs, notAFolder},
       "This window runs on its own: neither the folder " + theirs.string() + " (it belongs to another user, " + other +
           ") nor " + notAFolder.string() + " (it is not a folder) can be used. Starting Nimbra Zorve again opens another window."},
      {"zh-Hans", {rootsLock},
       "这个窗口将单独运行：无法使用文件夹“" + rootsLock.string() + "”，“" + (rootsLock / "instance.lock").string() +
           "”属于另一个用户“root”。再次启动 Nimbra Zorve 会打开另一个窗口。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setInterfaceLanguage(c.language);
    // Root opens any lock: the user here is an ordinary one.
    testing::AsOrdinaryUser user({rootsLock}, {rootsLock / "instance.lock"});
    NimbraSingleInstance instance(c.folders);
    EXPECT_EQ(instance.start(), Role::unchecked);
    EXPECT_EQ(instance.runsAloneNotice().value_or(QString()).toStdString(), c.said);
  }
  setInterfaceLanguage(kDefaultInterfaceLanguageCode);
}

// XDG_RUNTIME_DIR naming /run/user/<uid> before it is made: the folder is missing, and /run/user,
// root's, refused to make it. The notice says so, naming both, in the window's language.
TEST(SingleInstance, ARuntimeFolderThatCannotBeMadeIsToldAsMissingWithTheFolderThatRefusedIt) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root makes a folder of root's to refuse the user";
  testing::TemporaryFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  const auto runUser = folder.path() / "run-user";
  std::filesystem::create_directory(runUser);
  ::chmod(runUser.c_str(), 0755);
  const auto missing = runUser / "1000";
  const auto runtime = missing / "nimbra-zorve";
  const auto fallback = folder.path() / "nimbra-zorve-1000";
  std::filesystem::create_directory(fallback);
  testing::handToAnotherUser(fallback);
  const auto other = std::to_string(testing::kAnotherUser);

  const struct {
    const char* language;
    std::string said;  // exactly, where it is written out
  } cases[] = {
      {"zh-Hans", "这个窗口将单独运行：无法使用文件夹“" + runtime.string() + "”，“" + missing.string() +
                      "”不存在，也无法创建，因为没有在“" + runUser.string() + "”中写入的权限。再次启动 Nimbra Zorve 会打开另一个窗口。"},
      {"en", "This window runs on its own: the folder " + runtime.string() + " cannot be used, as " + missing.string() +
                 " does not exist and cannot be made because there is no permission to write in " + runUser.string() +
                 ". Starting Nimbra Zorve again opens another window."},
      {"ja", {}},
      {"ko", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setInterfaceLanguage(c.language);
    std::string said;
    {
      // Root makes folders anywhere: the user here is an ordinary one.
      testing::AsOrdinaryUser user({});
      NimbraSingleInstance instance(runtime);
      EXPECT_EQ(instance.start(), Role::unchecked);
      said = instance.runsAloneNotice().value_or(QString()).toStdString();
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    if (!c.said.empty()) {
      EXPECT_EQ(said, c.said);
      continue;
    }
    EXPECT_EQ(said.find("不存在"), std::string::npos) << "in the window's language: " << said;
    for (const auto& named : {runtime, missing, runUser}) {
      EXPECT_TRUE(said.find(named.string() + "」") != std::string::npos || said.find(named.string() + "”") != std::string::npos)
          << named << " in " << said;
    }
  }
  // Beside the fallback of another user's, both folders are named, each with its reason.
  setInterfaceLanguage("zh-Hans");
  std::string said;
  {
    testing::AsOrdinaryUser user({});
    NimbraSingleInstance instance(std::vector<std::filesystem::path>{runtime, fallback});
    EXPECT_EQ(instance.start(), Role::unchecked);
    said = instance.runsAloneNotice().value_or(QString()).toStdString();
  }
  EXPECT_EQ(said,
            "这个窗口将单独运行：无法使用文件夹“" + runtime.string() + "”（“" + missing.string() +
                "”不存在，也无法创建，因为没有在“" + runUser.string() + "”中写入的权限），也无法使用“" + fallback.string() +
                "”（它属于另一个用户“" + other + "”）。再次启动 Nimbra Zorve 会打开另一个窗口。");
  setInterfaceLanguage(kDefaultInterfaceLanguageCode);
}

// The lock and the socket go into the folder that was checked; a folder put in its place right
// after the check gets nothing, and loses nothing, at the start or at the close.
TEST(SingleInstance, TheLockAndSocketStayInTheCheckedFolderWhenAnotherIsSwappedIn) {
  testing::TemporaryFolder folder;
  const auto runtime = folder.path() / "nimbra-zorve";
  const auto checked = folder.path() / "checked";
  bool swapped = false;
  FolderHandle::setCheckedHookForTesting([&](const std::filesystem::path& path) {
    if (path != runtime || swapped) return;
    swapped = true;
    std::filesystem::rename(runtime, checked);
    std::filesystem::create_directory(runtime);
    std::ofstream(runtime / "instance.socket") << "theirs";
  });
  NimbraSingleInstance instance(runtime);
  const Role role = instance.start();
  FolderHandle::setCheckedHookForTesting(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(role, Role::primary);
  EXPECT_TRUE(std::filesystem::is_regular_file(checked / "instance.lock"));
  EXPECT_TRUE(std::filesystem::is_socket(checked / "instance.socket"));
  EXPECT_FALSE(std::filesystem::exists(runtime / "instance.lock"));
  const auto planted = [&] {
    std::ifstream file(runtime / "instance.socket");
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(planted(), "theirs");

  instance.close();
  EXPECT_FALSE(std::filesystem::exists(checked / "instance.socket"));
  EXPECT_EQ(planted(), "theirs");
}

// The runtime folder as a link to a folder "elsewhere", the link or the folder handed to
// someone else when asked; the role a start gets with it.
Role startThroughALink(bool linkOfSomeoneElse, bool targetOfSomeoneElse) {
  constexpr uid_t kSomeoneElse = 65534;
  testing::TemporaryFolder folder;
  const auto target = folder.path() / "elsewhere";
  std::filesystem::create_directories(target);
  const auto link = folder.path() / "nimbra-zorve";
  std::filesystem::create_directory_symlink(target, link);
  if (linkOfSomeoneElse) {
    EXPECT_EQ(::lchown(link.c_str(), kSomeoneElse, kSomeoneElse), 0);
  }
  if (targetOfSomeoneElse) {
    EXPECT_EQ(::chown(target.c_str(), kSomeoneElse, kSomeoneElse), 0);
  }
  NimbraSingleInstance instance(link);
  return instance.start();
}

// The folder may be kept elsewhere through a link of the user's own.
TEST(SingleInstance, AFolderKeptElsewhereThroughTheUsersOwnLinkIsUsed) {
  EXPECT_EQ(startThroughALink(false, false), Role::primary);
}

// A link or a folder of someone else (planted in a shared folder) is not used.
TEST(SingleInstance, AFolderThatIsNotTheUsersOwnIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root hands a link or a folder to another user";
  EXPECT_EQ(startThroughALink(true, false), Role::unchecked) << "a link planted by someone else";
  EXPECT_EQ(startThroughALink(false, true), Role::unchecked) << "a link to someone else's folder";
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
