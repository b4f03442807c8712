#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/updater/UpdateArchive.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UpdateSigningKey.h"

namespace nimbra {
namespace {

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const std::filesystem::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

using SigningKey = testing::UpdateSigningKey;

constexpr const char* kArchiveName = "nimbra-zorve-0.2.0.update";

// Each step of an update goes through the folder as checked: the download folder swapped, right
// before the archive is written, read back or the old archives listed, for a link to a folder
// holding archives of the same names (someone else's), gets nothing written, read or removed there.
TEST(UpdateArchive, EachStepUsesTheDownloadFolderAsCheckedNotOneSwappedInRightBefore) {
  const SigningKey key;
  const std::string ours = "the signed program, version 0.2.0";
  testing::TemporaryFolder root;
  const auto downloads = root / "downloads";
  const auto elsewhere = root / "elsewhere";
  const auto movedAway = root / "moved-away";
  const auto program = root / "bin" / "nimbra-zorve";
  const auto prepare = [&] {
    std::filesystem::remove_all(downloads);
    std::filesystem::remove_all(movedAway);
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directories(downloads);
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(program.parent_path());
    write(program, "the program as installed");
    write(elsewhere / kArchiveName, "theirs");
    write(elsewhere / "nimbra-zorve-0.1.0.update", "theirs too");
  };

  {
    SCOPED_TRACE("the archive written");
    prepare();
    const QByteArray bytes(ours.data(), static_cast<qsizetype>(ours.size()));
    testing::FolderSwapBeforeUse swap(downloads, elsewhere, movedAway, downloads / kArchiveName);
    const auto stored = storeVerifiedArchive(bytes, QStringLiteral("0.2.0"), key.sign(ours), key.publicKey(), downloads);
    EXPECT_TRUE(swap.swapped());
    EXPECT_TRUE(stored.pending.has_value()) << stored.error.toStdString();
    EXPECT_EQ(contentsOf(movedAway / kArchiveName), ours);
    EXPECT_EQ(contentsOf(elsewhere / kArchiveName), "theirs");
  }
  {
    SCOPED_TRACE("the archive read back and removed");
    prepare();
    write(downloads / kArchiveName, ours);
    PendingUpdate pending{QStringLiteral("0.2.0"), downloads / kArchiveName, static_cast<std::int64_t>(ours.size()),
                          key.sign(ours)};
    testing::FolderSwapBeforeUse swap(downloads, elsewhere, movedAway, downloads / kArchiveName);
    const auto error = installVerifiedArchive(pending, key.publicKey(), program);
    EXPECT_TRUE(swap.swapped());
    EXPECT_FALSE(error.has_value()) << error.value_or("");
    EXPECT_EQ(contentsOf(program), ours);
    EXPECT_FALSE(std::filesystem::exists(movedAway / kArchiveName));
    EXPECT_EQ(contentsOf(elsewhere / kArchiveName), "theirs");
  }
  {
    SCOPED_TRACE("the old archives listed and removed");
    prepare();
    write(downloads / kArchiveName, ours);
    testing::FolderSwapBeforeUse swap(downloads, elsewhere, movedAway, downloads);
    removeStoredArchives(downloads);
    EXPECT_TRUE(swap.swapped());
    EXPECT_FALSE(std::filesystem::exists(movedAway / kArchiveName));
    EXPECT_EQ(contentsOf(elsewhere / kArchiveName), "theirs");
    EXPECT_EQ(contentsOf(elsewhere / "nimbra-zorve-0.1.0.update"), "theirs too");
  }
}

// The program is replaced through its own folder as checked: that folder swapped right before the
// replacement, for a link to someone else's folder, gets no program of ours.
TEST(UpdateArchive, TheProgramIsReplacedInItsFolderAsChecked) {
  const SigningKey key;
  const std::string ours = "the signed program, version 0.2.0";
  testing::TemporaryFolder root;
  const auto downloads = root / "downloads";
  const auto bin = root / "bin";
  const auto elsewhere = root / "elsewhere";
  std::filesystem::create_directories(downloads);
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(elsewhere);
  write(bin / "nimbra-zorve", "the program as installed");
  write(elsewhere / "nimbra-zorve", "theirs");
  write(downloads / kArchiveName, ours);
  PendingUpdate pending{QStringLiteral("0.2.0"), downloads / kArchiveName, static_cast<std::int64_t>(ours.size()),
                        key.sign(ours)};
  testing::FolderSwapBeforeUse swap(bin, elsewhere, root / "moved-away", bin / "nimbra-zorve");
  const auto error = installVerifiedArchive(pending, key.publicKey(), bin / "nimbra-zorve");
  EXPECT_TRUE(swap.swapped());
  EXPECT_FALSE(error.has_value()) << error.value_or("");
  EXPECT_EQ(contentsOf(root / "moved-away" / "nimbra-zorve"), ours);
  EXPECT_EQ(contentsOf(elsewhere / "nimbra-zorve"), "theirs");
}

}  // namespace
}  // namespace nimbra
