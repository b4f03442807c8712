#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "platform/ApplicationDataFolder.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

mode_t permissions(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(ApplicationDataFolder, IsCreatedPrivateBelowXdgDataHome) {
  testing::TemporaryFolder root;
  const testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", root.path().string());
  const auto opening = openApplicationDataFolder();
  ASSERT_TRUE(opening);
  EXPECT_EQ(opening.folder->path(), root.path() / "nimbra-zorve");
  EXPECT_EQ(permissions(opening.folder->path()), 0700u);
}

TEST(ApplicationDataFolder, TightensAFolderThatAlreadyExistedWithWidePermissions) {
  testing::TemporaryFolder root;
  const testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", root.path().string());
  std::filesystem::create_directories(root.path() / "nimbra-zorve");
  ::chmod((root.path() / "nimbra-zorve").c_str(), 0755);
  ASSERT_TRUE(openApplicationDataFolder());
  EXPECT_EQ(permissions(root.path() / "nimbra-zorve"), 0700u);
}

TEST(ApplicationDataFolder, FallsBackToHomeWhenXdgDataHomeIsNotAbsolute) {
  testing::TemporaryFolder home;
  const testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", "relative/path");
  const testing::ScopedEnvironmentVariable homeVariable("HOME", home.path().string());
  EXPECT_EQ(applicationDataFolderPath(), home.path() / ".local/share/nimbra-zorve");
}

TEST(PrivateFolder, ANewFolderAndItsNewParentsArePrivate) {
  testing::TemporaryFolder root;
  ::chmod(root.path().c_str(), 0755);
  ASSERT_TRUE(ensurePrivateFolder(root.path() / "a" / "b"));
  EXPECT_EQ(permissions(root.path() / "a"), 0700u);
  EXPECT_EQ(permissions(root.path() / "a" / "b"), 0700u);
  EXPECT_EQ(permissions(root.path()), 0755u);  // an existing parent is the user's own business
}

// A folder kept elsewhere through a link: where the folder's link points, from the folder's
// parent, and whose the link and what it leads to are.
struct LinkedFolderCase {
  const char* what;
  const char* link;
  bool linkOfSomeoneElse;    // the link itself belongs to another user (a plant in /tmp)
  bool targetOfSomeoneElse;  // the folder it leads to belongs to another user
  std::optional<std::errc> refusal;
};

void checkLinkedFolder(const LinkedFolderCase& c) {
  constexpr uid_t kSomeoneElse = 65534;
  SCOPED_TRACE(c.what);
  testing::TemporaryFolder top;
  const auto elsewhere = top.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  std::filesystem::create_directory_symlink("elsewhere", top.path() / "second-link");
  const auto captures = top.path() / "captures";
  std::filesystem::create_directory_symlink(c.link, captures);
  if (c.linkOfSomeoneElse) {
    ASSERT_EQ(::lchown(captures.c_str(), kSomeoneElse, kSomeoneElse), 0);
  }
  if (c.targetOfSomeoneElse) {
    ASSERT_EQ(::chown(elsewhere.c_str(), kSomeoneElse, kSomeoneElse), 0);
  }
  std::error_code error;
  EXPECT_EQ(ensurePrivateFolder(captures, &error), !c.refusal);
  if (c.refusal) {
    EXPECT_EQ(error, *c.refusal);
    EXPECT_EQ(permissions(elsewhere), 0755u) << "what it leads to is left alone";
  } else {
    EXPECT_FALSE(error) << error;
    EXPECT_EQ(permissions(elsewhere), 0700u);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(captures)) << "the link stays";
}

// A folder kept elsewhere through a link of the user's own (a dotfiles manager, a larger disk) is
// followed and made private; a link that leads nowhere is refused and nothing is made.
TEST(PrivateFolder, ALinkOfTheUsersOwnIsFollowedAndOneThatLeadsNowhereRefused) {
  const LinkedFolderCase cases[] = {
      {"the user's link to the user's folder", "elsewhere", false, false, std::nullopt},
      {"a link to a link of the user's", "second-link", false, false, std::nullopt},
      {"a link that leads nowhere", "missing", false, false, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) checkLinkedFolder(c);
}

// A link or a folder of someone else is refused and nothing it leads to is touched.
TEST(PrivateFolder, ALinkOrAFolderOfSomeoneElseOnTheWayIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a link or a folder to another user";
  const LinkedFolderCase cases[] = {
      {"a link planted by someone else", "elsewhere", true, false, std::errc::operation_not_permitted},
      {"a link to someone else's folder", "elsewhere", false, true, std::errc::operation_not_permitted},
  };
  for (const auto& c : cases) checkLinkedFolder(c);
}

// Group and other lose their access, but a permission the user took from themselves is theirs to
// give back: the folder is refused as it is, group and other access included, for the data folder
// and for a folder handed to another program alike.
TEST(PrivateFolder, AFolderTheUserMadeReadOnlyIsRefusedAndKeepsItsPermissions) {
  const struct {
    const char* use;
    std::function<FolderOpening(const std::filesystem::path&)> open;
  } uses[] = {
      {"private folder", [](const std::filesystem::path& folder) { return FolderHandle::open(folder, FolderHandle::Use::privateFolder); }},
      {"folder for another program",
       [](const std::filesystem::path& folder) {
         FolderOpening opening;
         if (!ensurePrivateFolder(folder, nullptr, &opening.refusal)) return opening;
         return FolderHandle::open(folder, FolderHandle::Use::read);
       }},
  };
  for (const auto& use : uses) {
    for (const mode_t before : {0500, 0555, 0550, 0300}) {
      SCOPED_TRACE(std::string(use.use) + " " + std::to_string(before));
      testing::TemporaryFolder root;
      ::chmod(root.path().c_str(), 0755);
      const auto folder = root.path() / "settings";
      std::filesystem::create_directory(folder);
      ::chmod(folder.c_str(), before);
      const auto opening = use.open(folder);
      EXPECT_FALSE(opening);
      EXPECT_EQ(opening.refusal.reason, PathRefusal::Reason::readOnly);
      EXPECT_EQ(opening.refusal.errorCode(), std::errc::permission_denied);
      EXPECT_EQ(permissions(folder), before) << "nothing changed before the refusal";
      ::chmod(folder.c_str(), 0700);
    }
  }
}

TEST(PrivateFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
  testing::TemporaryFolder root;
  const auto shared = root.path() / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  ::chmod(shared.c_str(), 0777);
  std::error_code error;
  EXPECT_FALSE(ensurePrivateFolder(shared, &error));
  EXPECT_EQ(error, std::errc::operation_not_permitted);
  EXPECT_EQ(permissions(shared), 0777u);
}

// Every folder below `top` with its mode.
std::map<std::filesystem::path, mode_t> foldersAndModes(const std::filesystem::path& top) {
  std::map<std::filesystem::path, mode_t> folders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) folders[entry.path()] = permissions(entry.path());
  return folders;
}

// A folder whose path another program is given (certutil's database) on a way others may rename
// in is refused before anything is made in it or its mode changed: no part made, no mode taken,
// and the refusal names the folder others may write.
TEST(PrivateFolder, AFolderForAnotherProgramOnAWayOthersMayWriteIsRefusedWithNothingMadeOrChanged) {
  const struct {
    const char* what;
    const char* made;        // below the home folder, there before (0755), if anything
    const char* openFolder;  // below the top folder: the one others may write (0777)
  } cases[] = {
      {"nothing there yet", nullptr, "shared"},
      {"the parent there", ".pki", "shared"},
      {"the folder there", ".pki/nssdb", "shared"},
      {"the folder itself open to others", ".pki/nssdb", "shared/home/.pki/nssdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder top;
    const auto home = top / "shared" / "home";
    std::filesystem::create_directories(c.made ? home / c.made : home);
    for (const auto& [folder, mode] : foldersAndModes(top.path())) ::chmod(folder.c_str(), 0755);
    ::chmod((top / c.openFolder).c_str(), 0777);
    const auto before = foldersAndModes(top.path());

    std::error_code error;
    PathRefusal refusal;
    EXPECT_FALSE(ensurePrivateFolder(home / ".pki" / "nssdb", &error, &refusal));
    EXPECT_TRUE(error);
    EXPECT_EQ(refusal.reason, PathRefusal::Reason::openToOtherUsers);
    EXPECT_EQ(refusal.where, top / c.openFolder);
    EXPECT_EQ(foldersAndModes(top.path()), before);
  }
}

TEST(ApplicationDataFolder, ReportsAFolderThatCannotBeCreated) {
  testing::TemporaryFolder root;
  const auto blocker = root.path() / "file";
  { FILE* f = ::fopen(blocker.c_str(), "w"); ::fclose(f); }
  EXPECT_FALSE(ensurePrivateFolder(blocker / "below-a-file"));
}

}  // namespace
}  // namespace nimbra
