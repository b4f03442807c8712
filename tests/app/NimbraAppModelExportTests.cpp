#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using test::AppModelTestEnvironment;

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class NimbraAppModelExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = environment.makeModel();
    model->start();
    environment.pump();
  }
  // Exports and answers the save dialog with `destination`; returns the completion's path.
  std::optional<std::filesystem::path> exportTo(const std::filesystem::path& destination) {
    std::optional<std::filesystem::path> written;
    model->exportCaptureFile(NimbraAppModel::kCaptureLogExportKind, "Nimbra-Zorve-Capture.jsonl",
                             [&](std::filesystem::path path) { written = std::move(path); });
    environment.pump();
    if (environment.saveLocationPicker->pending.empty()) return std::nullopt;
    environment.saveLocationPicker->choose(destination);
    environment.pumpUntil([&] { return written.has_value() || model->alertMessage().has_value(); });
    return written;
  }

  AppModelTestEnvironment environment;
  testing::TemporaryFolder destinationFolder;
  std::unique_ptr<NimbraAppModel> model;
};

TEST_F(NimbraAppModelExportTest, ExportReplacesAnExistingFileWithAPrivateCopy) {
  testing::replaceFile(environment.captureFile(), "captured line\n");
  const auto destination = destinationFolder / "export.jsonl";
  testing::replaceFile(destination, "the user's older export, longer than the new one\n");
  ::chmod(destination.c_str(), 0644);

  EXPECT_EQ(exportTo(destination), destination);
  EXPECT_EQ(environment.saveLocationPicker->suggestedNames, std::vector<QString>{"Nimbra-Zorve-Capture.jsonl"});
  EXPECT_EQ(contentsOf(destination), "captured line\n");
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(model->alertMessage());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(destinationFolder.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// The notice names the folder the copy could not go into and why (made read-only by the user,
// root's, another user's), in the window's language, and the file already there stays as it was.
TEST_F(NimbraAppModelExportTest, AnUnwritableFolderKeepsTheOldFileAndShowsTheError) {
  testing::replaceFile(environment.captureFile(), "captured line\n");
  const auto readOnly = destinationFolder / "read-only";
  const auto roots = destinationFolder / "roots";
  const auto theirs = destinationFolder / "theirs";
  for (const auto& folder : {readOnly, roots, theirs}) {
    std::filesystem::create_directory(folder);
    testing::replaceFile(folder / "export.jsonl", "keep me\n");
    ::chmod(folder.c_str(), 0755);
  }
  ::chmod(readOnly.c_str(), 0500);
  const std::string other = std::to_string(testing::kAnotherUser);
  const struct {
    const char* what;
    bool needsRoot;  // only root hands a folder to root or another user
    std::filesystem::path folder;
    std::string chinese;  // the reason in the Chinese window
    std::string english;  // and in the English one
  } cases[] = {
      {"read-only", false, readOnly, "“" + readOnly.string() + "”是只读的", readOnly.string() + " is read-only"},
      {"root's", true, roots, "没有在“" + roots.string() + "”中写入的权限",
       "there is no permission to write in " + roots.string()},
      {"another user's", true, theirs, "“" + theirs.string() + "”属于另一个用户“" + other + "”",
       theirs.string() + " belongs to another user, " + other},
  };
  if (testing::canHandOverFiles()) testing::handToAnotherUser(theirs);
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !testing::canHandOverFiles()) {
      skipped = true;
      continue;
    }
    const auto destination = c.folder / "export.jsonl";
    for (const std::string_view language : {"zh-Hans", "en", "ja", "ko"}) {
      SCOPED_TRACE(std::string(language));
      setInterfaceLanguage(language);
      model->setAlertMessage(std::nullopt);
      std::optional<std::filesystem::path> written;
      {
        // Root writes into every folder: the user here is an ordinary one, who owns the read-only
        // folder and not the others.
        testing::AsOrdinaryUser user({readOnly, environment.captureFile().parent_path()}, {roots, theirs});
        written = exportTo(destination);
      }
      EXPECT_FALSE(written);
      EXPECT_EQ(contentsOf(destination), "keep me\n");
      ASSERT_TRUE(model->alertMessage());
      const std::string said = model->alertMessage()->toStdString();
      if (language == "zh-Hans") {
        EXPECT_EQ(said, "无法把抓包文件导出到“" + destination.string() + "”：" + c.chinese);
      } else if (language == "en") {
        EXPECT_EQ(said, "Could not export the capture file to " + destination.string() + ": " + c.english);
      } else {
        EXPECT_EQ(said.find(c.chinese), std::string::npos) << "in the window's language: " << said;
        // The folder on its own, in the quotes of the window's language.
        EXPECT_TRUE(said.find(c.folder.string() + "」") != std::string::npos ||
                    said.find(c.folder.string() + "”") != std::string::npos)
            << said;
      }
    }
  }
  setInterfaceLanguage(kDefaultInterfaceLanguageCode);
  ::chmod(readOnly.c_str(), 0700);
  if (skipped) GTEST_SKIP() << "the rows of root's and another user's folders need root";
}

TEST_F(NimbraAppModelExportTest, ACopyThatFailsHalfwayKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // A capture "file" that cannot be copied: a folder.
  std::filesystem::create_directory(environment.captureFile());
  const auto destination = destinationFolder / "export.jsonl";
  testing::replaceFile(destination, "keep me\n");
  EXPECT_FALSE(exportTo(destination));
  EXPECT_EQ(contentsOf(destination), "keep me\n");
  EXPECT_TRUE(model->alertMessage());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(destinationFolder.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// A named pipe would block the copy until someone wrote to it, and the program waits for that copy
// when it quits; a link is not where the capture writer ever writes.
TEST_F(NimbraAppModelExportTest, SomethingOtherThanARegularFileAtTheCaptureFilesPathIsRefusedAtOnce) {
  const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> cases{
      {"named pipe", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"link to a regular file",
       [this](const std::filesystem::path& path) {
         const auto target = destinationFolder / "elsewhere.jsonl";
         testing::replaceFile(target, "captured line\n");
         std::filesystem::create_symlink(target, path);
       }},
  };
  for (const auto& [name, arrange] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(environment.captureFile());
    arrange(environment.captureFile());
    model->setAlertMessage(std::nullopt);
    const auto destination = destinationFolder / "export.jsonl";
    testing::replaceFile(destination, "keep me\n");
    EXPECT_FALSE(exportTo(destination));
    EXPECT_EQ(contentsOf(destination), "keep me\n");
    EXPECT_EQ(model->alertMessage(), qt::localized("抓包文件的位置上不是普通文件（例如命名管道或文件夹），无法导出。"));
  }
}

TEST_F(NimbraAppModelExportTest, ADestinationThatIsAFolderKeepsTheFolderAndShowsTheError) {
  testing::replaceFile(environment.captureFile(), "captured line\n");
  const auto destination = destinationFolder / "taken";
  std::filesystem::create_directory(destination);
  testing::replaceFile(destination / "inside", "x");
  EXPECT_FALSE(exportTo(destination));
  EXPECT_TRUE(model->alertMessage());
  EXPECT_EQ(contentsOf(destination / "inside"), "x");
}

TEST_F(NimbraAppModelExportTest, RefusalsNeverOpenTheDialog) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string kind;
    QString message;
  };
  const Case cases[] = {
      {"packet capture kind", [&] { testing::replaceFile(environment.captureFile(), "x\n"); },
       std::string(NimbraAppModel::kCapturePcapExportKind),
       qt::localized("本地 HTTP/HTTPS 代理版不生成原始 PCAP，请导出 JSONL。")},
      {"nothing captured yet", [&] { std::filesystem::remove(environment.captureFile()); },
       std::string(NimbraAppModel::kCaptureLogExportKind), qt::localized("尚未生成可导出的抓包文件。")},
      // Not a file not made yet: one that cannot even be looked at.
      {"a link that leads to itself in the capture file's place",
       [&] {
         std::filesystem::remove(environment.captureFile());
         std::filesystem::create_symlink(environment.captureFile().filename(), environment.captureFile());
       },
       std::string(NimbraAppModel::kCaptureLogExportKind),
       qt::localized("抓包文件的位置上不是普通文件（例如命名管道或文件夹），无法导出。")},
      {"no data folder", [&] { environment.tunnel->folder.reset(); }, std::string(NimbraAppModel::kCaptureLogExportKind),
       QString::fromStdString(test::FakeCaptureTunnel::unavailableDataFolderError().localizedDescription())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setAlertMessage(std::nullopt);
    c.arrange();
    model->exportCaptureFile(c.kind, "Nimbra-Zorve-Capture.jsonl", [](std::filesystem::path) { FAIL(); });
    environment.pump();
    EXPECT_EQ(model->alertMessage(), c.message);
    EXPECT_TRUE(environment.saveLocationPicker->pending.empty());
  }
}

TEST_F(NimbraAppModelExportTest, ACancelledDialogDoesNothing) {
  testing::replaceFile(environment.captureFile(), "x\n");
  model->exportCaptureFile(NimbraAppModel::kCaptureLogExportKind, "a.jsonl", [](std::filesystem::path) { FAIL(); });
  environment.pump();
  environment.saveLocationPicker->cancel();
  environment.pump();
  EXPECT_FALSE(model->alertMessage());
}

TEST_F(NimbraAppModelExportTest, OnlyAConnectedCaptureIsFlushedFirst) {
  testing::replaceFile(environment.captureFile(), "x\n");
  model->toggleCapture();
  environment.pump();
  ASSERT_EQ(model->status(), Status::connecting);
  exportTo(destinationFolder / "a.jsonl");
  EXPECT_EQ(environment.tunnel->flushes, 0);
  environment.tunnel->finishStart();
  environment.pump();
  EXPECT_TRUE(exportTo(destinationFolder / "b.jsonl"));
  EXPECT_EQ(environment.tunnel->flushes, 1);
}

TEST_F(NimbraAppModelExportTest, TheClipboardTextNamesTheStoredPortOrTheDefault) {
  for (const auto& [port, shown] : {std::pair{std::uint16_t{9090}, "9090"}, std::pair{std::uint16_t{8899}, "8899"}}) {
    environment.tunnel->port = port;
    model->copyProxyConfiguration();
    EXPECT_EQ(environment.clipboard->text,
              qt::localizedFormat("网页代理（HTTP）：127.0.0.1，端口 %@\n安全网页代理（HTTPS）：127.0.0.1，端口 %@", shown, shown));
  }
  EXPECT_EQ(environment.clipboard->text.count("8899"), 2);

  environment.tunnel->portFromSettings = true;
  for (const std::int64_t stored : {0, 70000, -1}) {
    UserDefaults::standard().set(TunnelManager::kPortKey, stored);
    model->copyProxyConfiguration();
    EXPECT_EQ(environment.clipboard->text.count("8899"), 2) << stored;
  }
  UserDefaults::standard().set(TunnelManager::kPortKey, std::int64_t{8080});
  model->copyProxyConfiguration();
  EXPECT_EQ(environment.clipboard->text.count("8080"), 2);
}

TEST_F(NimbraAppModelExportTest, NetworkSettingsOpenOnlyWhereTheSettingsProgramExists) {
  // Without the program the user learns why nothing opens.
  model->openNetworkSettings();
  EXPECT_TRUE(environment.launcher->started.empty());
  ASSERT_TRUE(model->alertMessage());
  EXPECT_TRUE(model->alertMessage()->contains(QStringLiteral("gnome-control-center")));
  model->setAlertMessage(std::nullopt);
  environment.launcher->installed.insert("gnome-control-center");
  model->openNetworkSettings();
  ASSERT_EQ(environment.launcher->started.size(), 1u);
  EXPECT_EQ(environment.launcher->started[0].second, QStringList{"network"});
  EXPECT_FALSE(model->alertMessage());
}

// The capture file is copied from the data folder as checked: the folder swapped right before the
// file is opened, for a link to a folder holding someone else's capture, exports none of theirs.
TEST_F(NimbraAppModelExportTest, AFolderSwappedIntoThePathRightBeforeTheOpenGivesNothingOfItsOwn) {
  const auto data = environment.dataFolder / "nimbra-zorve";
  const auto elsewhere = environment.dataFolder / "elsewhere";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(elsewhere);
  testing::replaceFile(data / TunnelManager::kCaptureFileName, "captured line\n");
  testing::replaceFile(elsewhere / TunnelManager::kCaptureFileName, "their line\n");
  environment.tunnel->folder = data;
  const auto destination = destinationFolder / "export.jsonl";
  testing::FolderSwapBeforeUse swap(data, elsewhere, environment.dataFolder / "moved-away",
                                    data / TunnelManager::kCaptureFileName);
  EXPECT_EQ(exportTo(destination), destination);
  EXPECT_TRUE(swap.swapped());
  EXPECT_EQ(contentsOf(destination), "captured line\n");
}

}  // namespace
}  // namespace nimbra
