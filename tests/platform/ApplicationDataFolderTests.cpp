#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ApplicationDataFolder.h"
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
  ::setenv("XDG_DATA_HOME", root.path().c_str(), 1);
  const auto folder = ensureApplicationDataFolder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, root.path() / "nimbra-zorve");
  EXPECT_EQ(permissions(*folder), 0700u);
}

TEST(ApplicationDataFolder, TightensAFolderThatAlreadyExistedWithWidePermissions) {
  testing::TemporaryFolder root;
  ::setenv("XDG_DATA_HOME", root.path().c_str(), 1);
  std::filesystem::create_directories(root.path() / "nimbra-zorve");
  ::chmod((root.path() / "nimbra-zorve").c_str(), 0755);
  ASSERT_TRUE(ensureApplicationDataFolder().has_value());
  EXPECT_EQ(permissions(root.path() / "nimbra-zorve"), 0700u);
}

TEST(ApplicationDataFolder, FallsBackToHomeWhenXdgDataHomeIsNotAbsolute) {
  testing::TemporaryFolder home;
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  const char* oldHome = ::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", home.path().c_str(), 1);
  EXPECT_EQ(applicationDataFolderPath(), home.path() / ".local/share/nimbra-zorve");
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(PrivateFolder, ANewFolderAndItsNewParentsArePrivate) {
  testing::TemporaryFolder root;
  ::chmod(root.path().c_str(), 0755);
  ASSERT_TRUE(ensurePrivateFolder(root.path() / "a" / "b"));
  EXPECT_EQ(permissions(root.path() / "a"), 0700u);
  EXPECT_EQ(permissions(root.path() / "a" / "b"), 0700u);
  EXPECT_EQ(permissions(root.path()), 0755u);  // an existing parent is the user's own business
}

TEST(PrivateFolder, ALinkInTheFoldersPlaceIsRefusedAndItsTargetLeftAlone) {
  testing::TemporaryFolder root;
  const auto elsewhere = root.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  std::filesystem::create_directory_symlink(elsewhere, root.path() / "captures");
  std::error_code error;
  EXPECT_FALSE(ensurePrivateFolder(root.path() / "captures", &error));
  // The kernel reports a link opened as a folder without following it as "not a directory".
  EXPECT_TRUE(error == std::errc::not_a_directory || error == std::errc::too_many_symbolic_link_levels) << error;
  EXPECT_EQ(permissions(elsewhere), 0755u);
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

TEST(ApplicationDataFolder, ReportsAFolderThatCannotBeCreated) {
  testing::TemporaryFolder root;
  const auto blocker = root.path() / "file";
  { FILE* f = ::fopen(blocker.c_str(), "w"); ::fclose(f); }
  EXPECT_FALSE(ensurePrivateFolder(blocker / "below-a-file"));
}

}  // namespace
}  // namespace nimbra
