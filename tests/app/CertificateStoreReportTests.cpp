#include <gtest/gtest.h>

#include <cerrno>

#include "app/CertificateStoreReport.h"
#include "localization/Localization.h"

namespace nimbra {
namespace {

using Outcome = trust::TrustStoreChange::Outcome;
using Store = trust::TrustStoreChange::Store;
using State = CertificateStoreReport::Line::State;

std::vector<std::string> shown(const CertificateStoreReport& report) {
  std::vector<std::string> lines;
  for (const auto& line : report.lines()) {
    const char* state = line.state == State::done ? "ok" : line.state == State::leftUnchanged ? "left" : "info";
    lines.push_back(line.store.toStdString() + " | " + line.outcome.toStdString() + " | " + state);
  }
  return lines;
}

// A report reads store by store, paths below the home folder as "~", and says so when no
// Firefox profile was found, at the place the profiles would have stood.
TEST(CertificateStoreReportTest, NamesEveryStoreAndSaysWhenNoFirefoxProfileWasFound) {
  setInterfaceLanguage("en");
  CertificateStoreReport install;
  install.home = "/home/u";
  install.changes = {{Store::userDatabase, "/home/u/.pki/nssdb", Outcome::changed, {}},
                     {Store::systemStore, "/usr/local/share/ca-certificates", Outcome::dismissed, {}}};
  install.systemStoreCommands = {QStringLiteral("sudo update-ca-certificates")};
  EXPECT_FALSE(install.complete());
  EXPECT_EQ(install.title().toStdString(), "Some certificate stores did not get Nimbra Zorve Root CA");
  EXPECT_EQ(shown(install), (std::vector<std::string>{
                                "User certificate database ~/.pki/nssdb | Trusted as a root certificate | ok",
                                "Firefox | No profile with a certificate database was found | info",
                                "System certificate store /usr/local/share/ca-certificates | Not changed: the "
                                "administrator password dialog was closed | left",
                            }));
  EXPECT_FALSE(install.commandsIntroduction().isEmpty());

  setInterfaceLanguage("zh-Hans");
  CertificateStoreReport removal;
  removal.operation = CertificateStoreReport::Operation::removal;
  removal.home = "/home/u";
  removal.changes = {{Store::userDatabase, "/home/u/.pki/nssdb", Outcome::alreadyDone, {}},
                     {Store::firefoxProfile, "/home/u/.config/mozilla/firefox/a.default-esr", Outcome::changed, {}},
                     {Store::firefoxProfile, "/data/ff", Outcome::failed, "SEC_ERROR_READ_ONLY"},
                     {Store::systemStore, "/usr/local/share/ca-certificates", Outcome::alreadyDone, {}}};
  EXPECT_EQ(removal.title(), QStringLiteral("部分证书库仍保留 Nimbra Zorve Root CA"));
  EXPECT_EQ(shown(removal), (std::vector<std::string>{
                                "用户证书库 ~/.pki/nssdb | 其中没有 Nimbra Zorve Root CA | ok",
                                "Firefox 配置文件 ~/.config/mozilla/firefox/a.default-esr | 已移除 Nimbra Zorve Root CA | ok",
                                "Firefox 配置文件 /data/ff | 未更改：certutil 没有完成这项更改 | left",
                                "系统证书库 /usr/local/share/ca-certificates | 其中没有 Nimbra Zorve Root CA | ok",
                            }));
  EXPECT_TRUE(removal.commandsIntroduction().isEmpty());
}

// A store left unchanged says why in the window's language: a database folder of root's (left by
// certutil under sudo) by the reason clause every notice uses, a tool's failure in words of the
// program's own; the tool's English text only in the English window.
TEST(CertificateStoreReportTest, AStoreLeftUnchangedSaysWhyInTheWindowsLanguage) {
  CertificateStoreReport install;
  install.home = "/home/u";
  trust::TrustStoreChange rootsDatabase{Store::userDatabase, "/home/u/.pki/nssdb", Outcome::failed,
                                        "cannot create /home/u/.pki/nssdb: Operation not permitted"};
  rootsDatabase.refusal = PathRefusal::because(PathRefusal::Reason::anotherUsersFolder, "/home/u/.pki/nssdb", EPERM, 0);
  install.changes = {rootsDatabase,
                     {Store::firefoxProfile, "/home/u/ff", Outcome::failed, "SEC_ERROR_READ_ONLY: read-only"},
                     {Store::systemStore, "/usr/local/share/ca-certificates", Outcome::failed, "update-ca-certificates: exit 1"}};
  const struct {
    const char* language;
    std::vector<std::string> outcomes;
  } cases[] = {
      {"zh-Hans", {"未更改：它属于另一个用户“root”", "未更改：certutil 没有完成这项更改", "未更改：管理员授权助手没有完成这项更改"}},
      {"en",
       {"Not changed: it belongs to another user, root", "Not changed: SEC_ERROR_READ_ONLY: read-only",
        "Not changed: update-ca-certificates: exit 1"}},
      {"ja", {"未変更：別のユーザー「root」のもの", "未変更：certutil が変更を完了しませんでした", "未変更：管理者承認ヘルパーが変更を完了しませんでした"}},
      {"ko", {"변경되지 않음: 다른 사용자 “root”의 것임", "변경되지 않음: certutil이 변경을 완료하지 못함",
              "변경되지 않음: 관리자 승인 도우미가 변경을 완료하지 못함"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setInterfaceLanguage(c.language);
    std::vector<std::string> outcomes;
    for (const auto& line : install.lines()) {
      if (line.state == State::leftUnchanged) outcomes.push_back(line.outcome.toStdString());
    }
    EXPECT_EQ(outcomes, c.outcomes);
  }
  setInterfaceLanguage("zh-Hans");
}

// A Firefox profile left alone has a line of its own with its folder and why, in the window's
// language; with one there, no line says that no profile was found.
TEST(CertificateStoreReportTest, EachFirefoxProfileLeftAloneHasItsOwnLineWithWhy) {
  using Reason = PathRefusal::Reason;
  CertificateStoreReport install;
  install.home = "/srv/shared/u";
  const auto openToOthers = PathRefusal::because(Reason::openToOtherUsers, "/srv/shared", EPERM);
  install.changes = {
      {Store::userDatabase, "/srv/shared/u/.pki/nssdb", Outcome::failed, {}, openToOthers},
      {Store::firefoxProfile, "/srv/shared/u/.mozilla/firefox/abc.default", Outcome::failed, {}, openToOthers},
      {Store::firefoxProfile, "/srv/shared/u/.mozilla/firefox/alias", Outcome::failed, {},
       PathRefusal::because(Reason::symbolicLink, "/srv/shared/u/.mozilla/firefox/alias", ELOOP)},
      {Store::firefoxProfile, "/srv/shared/u/.mozilla/firefox/linked/p", Outcome::failed, {},
       PathRefusal::because(Reason::symbolicLink, "/srv/shared/u/.mozilla/firefox/linked", ELOOP)},
      {Store::systemStore, "/usr/local/share/ca-certificates", Outcome::alreadyDone, {}},
  };
  const struct {
    const char* language;
    std::vector<std::string> lines;
  } cases[] = {
      {"zh-Hans",
       {"用户证书库 ~/.pki/nssdb | 未更改：其他用户可以写入“/srv/shared”，而它没有粘滞位 | left",
        "Firefox 配置文件 ~/.mozilla/firefox/abc.default | 未更改：其他用户可以写入“/srv/shared”，而它没有粘滞位 | left",
        "Firefox 配置文件 ~/.mozilla/firefox/alias | 未更改：它是一个符号链接 | left",
        "Firefox 配置文件 ~/.mozilla/firefox/linked/p | 未更改：“/srv/shared/u/.mozilla/firefox/linked”是一个符号链接 | left",
        "系统证书库 /usr/local/share/ca-certificates | 已经信任此证书，无需更改 | ok"}},
      {"en",
       {"User certificate database ~/.pki/nssdb | Not changed: other users can write to /srv/shared and it has no sticky bit | left",
        "Firefox profile ~/.mozilla/firefox/abc.default | Not changed: other users can write to /srv/shared and it has no sticky bit | left",
        "Firefox profile ~/.mozilla/firefox/alias | Not changed: it is a symbolic link | left",
        "Firefox profile ~/.mozilla/firefox/linked/p | Not changed: /srv/shared/u/.mozilla/firefox/linked is a symbolic link | left",
        "System certificate store /usr/local/share/ca-certificates | Already trusts this certificate; nothing to change | ok"}},
      {"ja",
       {"ユーザーの証明書データベース ~/.pki/nssdb | 未変更：「/srv/shared」はほかのユーザーが書き込めるのにスティッキービットがない | left",
        "Firefox プロファイル ~/.mozilla/firefox/abc.default | 未変更：「/srv/shared」はほかのユーザーが書き込めるのにスティッキービットがない | left",
        "Firefox プロファイル ~/.mozilla/firefox/alias | 未変更：シンボリックリンクである | left",
        "Firefox プロファイル ~/.mozilla/firefox/linked/p | 未変更：「/srv/shared/u/.mozilla/firefox/linked」はシンボリックリンクである | left",
        "システムの証明書ストア /usr/local/share/ca-certificates | この証明書はすでに信頼されています。変更は不要です | ok"}},
      {"ko",
       {"사용자 인증서 데이터베이스 ~/.pki/nssdb | 변경되지 않음: “/srv/shared”에 다른 사용자가 쓸 수 있는데 스티키 비트가 없음 | left",
        "Firefox 프로필 ~/.mozilla/firefox/abc.default | 변경되지 않음: “/srv/shared”에 다른 사용자가 쓸 수 있는데 스티키 비트가 없음 | left",
        "Firefox 프로필 ~/.mozilla/firefox/alias | 변경되지 않음: 심볼릭 링크임 | left",
        "Firefox 프로필 ~/.mozilla/firefox/linked/p | 변경되지 않음: “/srv/shared/u/.mozilla/firefox/linked”은(는) 심볼릭 링크임 | left",
        "시스템 인증서 저장소 /usr/local/share/ca-certificates | 이미 이 인증서를 신뢰하므로 변경할 필요 없음 | ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setInterfaceLanguage(c.language);
    EXPECT_EQ(shown(install), c.lines);
  }
  setInterfaceLanguage("zh-Hans");
}

// Without a home folder the user database and the Firefox profiles each say there is none, in
// the window's language, and no line says that no profile was found.
TEST(CertificateStoreReportTest, WithoutAHomeFolderEachUserStoreSaysThereIsNone) {
  CertificateStoreReport install;
  install.changes = {{Store::userDatabase, {}, Outcome::noHomeFolder, "no home folder"},
                     {Store::firefoxProfile, {}, Outcome::noHomeFolder, "no home folder"}};
  const struct {
    const char* language;
    std::vector<std::string> lines;
  } cases[] = {
      {"zh-Hans",
       {"用户证书库 ~/.pki/nssdb | 未更改：没有主文件夹（未设置 HOME） | left", "Firefox | 未更改：没有主文件夹（未设置 HOME） | left"}},
      {"en",
       {"User certificate database ~/.pki/nssdb | Not changed: there is no home folder (HOME is not set) | left",
        "Firefox | Not changed: there is no home folder (HOME is not set) | left"}},
      {"ja",
       {"ユーザーの証明書データベース ~/.pki/nssdb | 未変更：ホームフォルダーがありません（HOME が設定されていません） | left",
        "Firefox | 未変更：ホームフォルダーがありません（HOME が設定されていません） | left"}},
      {"ko",
       {"사용자 인증서 데이터베이스 ~/.pki/nssdb | 변경되지 않음: 홈 폴더가 없음(HOME이 설정되지 않음) | left",
        "Firefox | 변경되지 않음: 홈 폴더가 없음(HOME이 설정되지 않음) | left"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setInterfaceLanguage(c.language);
    EXPECT_EQ(shown(install), c.lines);
  }
  setInterfaceLanguage("zh-Hans");
}

}  // namespace
}  // namespace nimbra
