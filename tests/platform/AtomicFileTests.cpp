#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t entriesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AtomicFile, ReplacesTheFileWithAPrivateOne) {
  testing::TemporaryFolder folder;
  const auto file = folder / "store.json";
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(writeFileAtomically(file, std::string_view("new")));
  EXPECT_EQ(contents(file), "new");
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(AtomicFile, AnInterruptedReplaceKeepsTheOldFileAndLeavesNoTemporaryFile) {
  testing::TemporaryFolder folder;
  const auto file = folder / "store.json";
  std::ofstream(file) << "old";
  std::string error;
  EXPECT_FALSE(writeFileAtomically(file, std::string_view("new"), &error, [] { return false; }));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(contents(file), "old");
  EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(AtomicFile, AMissingFolderFailsWithTheSystemsReason) {
  testing::TemporaryFolder folder;
  std::string error;
  EXPECT_FALSE(writeFileAtomically(folder / "missing" / "file", std::string_view("x"), &error));
  EXPECT_EQ(error, std::strerror(ENOENT));
}

}  // namespace
}  // namespace nimbra
