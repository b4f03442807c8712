#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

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

TEST(ApplicationDataFolder, ReportsAFolderThatCannotBeCreated) {
  testing::TemporaryFolder root;
  const auto blocker = root.path() / "file";
  { FILE* f = ::fopen(blocker.c_str(), "w"); ::fclose(f); }
  EXPECT_FALSE(ensurePrivateFolder(blocker / "below-a-file"));
}

}  // namespace
}  // namespace nimbra
