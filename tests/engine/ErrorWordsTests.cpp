#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/LocalCaptureWriter.h"
#include "engine/PathRefusalText.h"
#include "engine/ProxyError.h"
#include "engine/TunnelManager.h"
#include "engine/UnreadableSettingsFileNotice.h"
#include "engine/tls/CertificateIssuer.h"
#include "engine/tls/RootCertificateExport.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

using Reason = PathRefusal::Reason;

class ErrorWordsTest : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::standard().remove(kInterfaceLanguageDefaultsKey); }
  void TearDown() override { UserDefaults::standard().remove(kInterfaceLanguageDefaultsKey); }
};

// Whether the text holds a character of the Chinese, Japanese or Korean scripts (their UTF-8 lead
// bytes): an English window shows none but what the user named.
bool holdsCJK(const std::string& text) {
  for (const unsigned char byte : text) {
    if (byte >= 0xE3 && byte <= 0xED) return true;
  }
  return false;
}

// The errors the window shows about the capture file, the data folder and the proxy port name the
// file, folder or port and say why, through the same clauses in all four languages: read-only,
// no permission, a read-only file system, a full disk, missing, another user's, a port in use; an
// error without a clause by its number. The system's English text never reaches the window.
TEST_F(ErrorWordsTest, EachCauseNamesItsPlaceAndReasonInEveryLanguage) {
  const std::filesystem::path folder = "/srv/shared/nimbra-zorve";
  const auto file = folder / "capture-events.jsonl";
  const std::string shownFile = file.string();
  const struct {
    const char* what;
    int systemError;
    std::function<std::string()> words;
    std::string chinese;  // what the Chinese window shows
    std::string named;    // the place or port every language names
  } cases[] = {
      {"a capture file made read-only", EACCES,
       [&] {
         return ProxyError::captureFile(folder, {EACCES, std::generic_category()},
                                        PathRefusal::because(Reason::readOnly, file, EACCES))
             .localizedDescription();
       },
       "无法写入抓包文件“" + shownFile + "”：它是只读的。", shownFile},
      {"no permission", EACCES,
       [&] {
         return ProxyError::captureFile(folder, {EACCES, std::generic_category()},
                                        PathRefusal::because(Reason::failed, file, EACCES))
             .localizedDescription();
       },
       "无法写入抓包文件“" + shownFile + "”：没有访问它的权限。", shownFile},
      {"a read-only file system", EROFS,
       [&] {
         return ProxyError::captureFile(folder, {EROFS, std::generic_category()},
                                        PathRefusal::because(Reason::failed, file, EROFS))
             .localizedDescription();
       },
       "无法写入抓包文件“" + shownFile + "”：它所在的文件系统是只读的。", shownFile},
      {"a full disk", ENOSPC,
       [&] {
         return ProxyError::captureFile(folder, {ENOSPC, std::generic_category()},
                                        PathRefusal::because(Reason::failed, file, ENOSPC))
             .localizedDescription();
       },
       "无法写入抓包文件“" + shownFile + "”：它所在的磁盘已满。", shownFile},
      {"a data folder on a read-only file system", EROFS,
       [&] {
         return ProxyError::captureFile(folder, {EROFS, std::generic_category()},
                                        PathRefusal::because(Reason::failed, folder, EROFS))
             .localizedDescription();
       },
       "无法使用 Nimbra Zorve 的数据文件夹“" + folder.string() + "”：它所在的文件系统是只读的。", folder.string()},
      {"a folder on the way missing", ENOENT,
       [&] {
         return ProxyError::captureFile(folder, {ENOENT, std::generic_category()},
                                        PathRefusal::because(Reason::failed, folder.parent_path(), ENOENT))
             .localizedDescription();
       },
       "无法使用 Nimbra Zorve 的数据文件夹“" + folder.string() + "”：“/srv/shared”不存在。", "/srv/shared"},
      {"root's data folder", EPERM,
       [&] {
         return ProxyError::captureFile(folder, {EPERM, std::generic_category()},
                                        PathRefusal::because(Reason::anotherUsersFolder, folder, EPERM, 0))
             .localizedDescription();
       },
       "无法使用 Nimbra Zorve 的数据文件夹“" + folder.string() + "”：它属于另一个用户“root”。", "root"},
      {"an error without a clause", EIO,
       [&] {
         return ProxyError::captureFile(folder, {EIO, std::generic_category()},
                                        PathRefusal::because(Reason::failed, file, EIO))
             .localizedDescription();
       },
       "无法写入抓包文件“" + shownFile + "”：访问它时出错，错误号 5。", shownFile},
      {"a capture file that cannot be emptied", EROFS,
       [&] { return TunnelError::fileSystem({EROFS, std::generic_category()}, file).localizedDescription(); },
       "抓包文件“" + shownFile + "”无法改动（它所在的文件系统是只读的）", shownFile},
      {"the port in use", EADDRINUSE,
       [] { return ProxyError::listenerFailed(EADDRINUSE, 8899).localizedDescription(); },
       "无法启动本地代理：端口 8899 已被其他程序占用", "8899"},
      {"a port the user may not use", EACCES,
       [] { return ProxyError::listenerFailed(EACCES, 80).localizedDescription(); },
       "无法启动本地代理：没有使用端口 80 的权限", "80"},
      {"a listener error without a clause", ENOBUFS,
       [] { return ProxyError::listenerFailed(ENOBUFS, 8899).localizedDescription(); },
       "无法启动本地代理：在端口 8899 上监听时出错，错误号 " + std::to_string(ENOBUFS), "8899"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setInterfaceLanguage("zh-Hans");
    EXPECT_EQ(c.words(), c.chinese);
    for (const std::string_view language : {"en", "ja", "ko"}) {
      SCOPED_TRACE(std::string(language));
      setInterfaceLanguage(language);
      const std::string words = c.words();
      EXPECT_NE(words, c.chinese) << "in the window's language";
      EXPECT_NE(words.find(c.named), std::string::npos) << words;
      EXPECT_EQ(words.find(std::strerror(c.systemError)), std::string::npos) << words;
      if (language == "en") {
        EXPECT_FALSE(holdsCJK(words)) << words;
      }
      if (c.chinese.find("错误号") != std::string::npos) {
        EXPECT_NE(words.find(std::to_string(c.systemError)), std::string::npos) << "its number: " << words;
      }
    }
  }
}

// A folder of the program's that is missing and cannot be made is told as missing, with the folder
// that refused to make it and why (root's, or one the user made read-only); a folder that cannot
// be entered is the one named, not the part below it. The same in every place that makes its
// folder (the data folder, the certificate folder) and in every language.
TEST_F(ErrorWordsTest, AFolderThatCannotBeMadeOrEnteredNamesTheFolderThatRefused) {
  testing::TemporaryFolder root;
  const auto roots = root / "roots";         // root's, 0755: /run/user as it is
  const auto closed = root / "closed";       // root's, 0700: /root after su
  const auto readOnly = root / "read-only";  // the user's own, write permission taken
  for (const auto& [folder, mode] : {std::pair{roots, 0755}, std::pair{closed, 0700}, std::pair{readOnly, 0500}}) {
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), static_cast<mode_t>(mode));
  }
  const struct {
    const char* what;
    bool needsRoot;  // a folder of root's is made only by root
    std::filesystem::path folder;
    std::string chinese;  // the clause in the Chinese window
    std::string english;  // and in the English one
    std::vector<std::string> named;
  } cases[] = {
      {"missing under a folder of root's", true, roots / "1000" / "nimbra-zorve",
       "“" + (roots / "1000").string() + "”不存在，也无法创建，因为没有在“" + roots.string() + "”中写入的权限",
       (roots / "1000").string() + " does not exist and cannot be made because there is no permission to write in " +
           roots.string(),
       {(roots / "1000").string(), roots.string()}},
      {"itself missing under a folder of root's", true, roots / "nimbra-zorve",
       "它不存在，也无法创建，因为没有在“" + roots.string() + "”中写入的权限",
       "it does not exist and cannot be made because there is no permission to write in " + roots.string(),
       {roots.string()}},
      {"missing under a read-only folder of the user's", false, readOnly / "share" / "nimbra-zorve",
       "“" + (readOnly / "share").string() + "”不存在，也无法创建，因为“" + readOnly.string() + "”是只读的",
       (readOnly / "share").string() + " does not exist and cannot be made because " + readOnly.string() + " is read-only",
       {(readOnly / "share").string(), readOnly.string()}},
      {"below a folder of root's that cannot be entered", true, closed / "share" / "nimbra-zorve",
       "没有进入“" + closed.string() + "”的权限", "there is no permission to enter " + closed.string(), {closed.string()}},
  };
  const auto certificate = tls::makeRootCertificate(std::time(nullptr));
  ASSERT_TRUE(certificate);
  const struct {
    const char* what;
    std::function<std::string(const std::filesystem::path&)> words;
  } places[] = {
      {"the data folder",
       [](const std::filesystem::path& folder) {
         std::error_code error;
         PathRefusal refused;
         EXPECT_FALSE(LocalCaptureWriter::open(folder, {}, error, &refused));
         return ProxyError::captureFile(folder, error, refused).localizedDescription();
       }},
      {"the certificate folder",
       [&](const std::filesystem::path& folder) {
         const auto exported = tls::exportRootCertificate(certificate->certificate.get(), folder);
         EXPECT_FALSE(exported.succeeded);
         return exported.message;
       }},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !testing::canHandOverFiles()) {
      skipped = true;
      continue;
    }
    for (const auto& place : places) {
      SCOPED_TRACE(place.what);
      for (const std::string_view language : {"zh-Hans", "en", "ja", "ko"}) {
        SCOPED_TRACE(std::string(language));
        setInterfaceLanguage(language);
        std::string words;
        {
          // Root makes any folder anywhere: the user here is an ordinary one.
          testing::AsOrdinaryUser user({readOnly});
          words = place.words(c.folder);
        }
        if (language == "zh-Hans") {
          // The clause ends the sentence: the part named is the whole path, not the start of one.
          EXPECT_NE(words.find(c.chinese + "。"), std::string::npos) << words;
        }
        if (language == "en") {
          EXPECT_NE(words.find(c.english + "."), std::string::npos) << words;
          EXPECT_FALSE(holdsCJK(words)) << words;
        }
        if (language == "ja" || language == "ko") {
          EXPECT_EQ(words.find(c.chinese), std::string::npos) << "in the window's language: " << words;
          for (const auto& named : c.named) EXPECT_NE(words.find(named), std::string::npos) << words;
        }
        EXPECT_EQ(words.find(std::strerror(EACCES)), std::string::npos) << words;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(c.folder));
  }
  ::chmod(readOnly.c_str(), 0700);
  if (skipped) GTEST_SKIP() << "the rows of root's folders need root to make them";
}

// A clause names the part refused when it is not the file or folder the sentence is about.
TEST_F(ErrorWordsTest, AClauseNamesThePartWhenItIsNotTheSubject) {
  const std::filesystem::path subject = "/data/folder/file";
  EXPECT_EQ(PathRefusalText::systemReason(EROFS, "/data/folder", subject), "“/data/folder”所在的文件系统是只读的");
  EXPECT_EQ(PathRefusalText::systemReason(ENOSPC, "/data/folder", subject), "“/data/folder”所在的磁盘已满");
  EXPECT_EQ(PathRefusalText::systemReason(EACCES, "/data", subject), "没有进入“/data”的权限");
  EXPECT_EQ(PathRefusalText::systemReason(EIO, "/data", subject), "访问“/data”时出错，错误号 5");
}

// A settings file that is a link into the user's dotfiles, with a typo there: the notice says where
// the copy is (beside the file the link leads to) and what to rename it to, so that following its
// advice keeps the link.
TEST_F(ErrorWordsTest, TheNoticeOfACopyBehindALinkNamesWhereItIsAndKeepsTheLink) {
  testing::TemporaryFolder root;
  const auto dotfiles = root / "dotfiles";
  const auto settings = root / "config" / "defaults.json";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(settings.parent_path());
  std::ofstream(dotfiles / "nimbra.json") << "{\"Nimbra.appearance\": \"dark\",\n";
  std::filesystem::create_symlink(dotfiles / "nimbra.json", settings);
  const UserDefaults defaults(settings);
  const auto unreadable = defaults.unreadableFile();
  ASSERT_TRUE(unreadable && unreadable->keptCopy);
  EXPECT_EQ(unreadable->keptCopy->parent_path(), dotfiles);
  EXPECT_EQ(UnreadableSettingsFileNotice::text(*unreadable, defaults, UnreadableSettingsFileNotice::Moment::atStart),
            "设置文件“" + settings.string() + "”无法读取（第 1 行有语法错误，或者文件不完整），所以这次以默认设置启动。"
            "它是一个链接，原来的内容已原样保存在它指向的文件旁边，即“" + unreadable->keptCopy->string() +
            "”，没有丢失：把它改好，退出 Nimbra Zorve 后再把它改名为“" + (dotfiles / "nimbra.json").string() +
            "”，就能用回原来的设置，链接保持不变。");
}

}  // namespace
}  // namespace nimbra
