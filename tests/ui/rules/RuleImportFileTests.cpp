#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/TemporaryFolder.h"
#include "ui/rules/RuleImportFile.h"

namespace nimbra {
namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// What the reader makes of things that are not an ordinary small text file. Everything here
// must answer at once: a pipe without a writer or an endless device must never hang the read.
TEST(RuleImportFile, ReadsOnlyRegularFilesUpToTheLimit) {
  testing::TemporaryFolder folder;
  const std::string line = "tcp domain example.com full\n";
  std::string atLimit;
  while (atLimit.size() + line.size() <= kRuleImportLimitBytes) atLimit += line;
  atLimit.append(kRuleImportLimitBytes - atLimit.size(), '#');
  write(folder / "at-limit.txt", atLimit);
  write(folder / "over-limit.txt", atLimit + "#");
  write(folder / "bom.txt", "\xEF\xBB\xBFtcp domain example.com full");
  write(folder / "latin1.txt", "tcp domain caf\xE9.com full");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder.txt");

  const struct {
    std::filesystem::path path;
    std::optional<RuleImportReadError> error;
    std::size_t textSize;
  } cases[] = {
      {folder / "at-limit.txt", std::nullopt, kRuleImportLimitBytes},
      {folder / "over-limit.txt", RuleImportReadError::tooLarge, 0},
      {folder / "bom.txt", std::nullopt, line.size() - 1},
      {folder / "latin1.txt", RuleImportReadError::invalidUTF8, 0},
      {folder / "pipe", RuleImportReadError::notRegularFile, 0},
      {folder / "folder.txt", RuleImportReadError::notRegularFile, 0},
      {"/dev/zero", RuleImportReadError::notRegularFile, 0},
      {folder / "missing.txt", RuleImportReadError::unreadable, 0},
  };
  for (const auto& c : cases) {
    const auto read = readRuleImportFile(c.path);
    EXPECT_EQ(read.error, c.error) << c.path;
    EXPECT_EQ(read.text.size(), c.textSize) << c.path;
  }
  EXPECT_EQ(readRuleImportFile(folder / "bom.txt").text, "tcp domain example.com full");
}

}  // namespace
}  // namespace nimbra
