#include <gtest/gtest.h>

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
                                "Firefox 配置文件 /data/ff | 未更改：SEC_ERROR_READ_ONLY | left",
                                "系统证书库 /usr/local/share/ca-certificates | 其中没有 Nimbra Zorve Root CA | ok",
                            }));
  EXPECT_TRUE(removal.commandsIntroduction().isEmpty());
}

}  // namespace
}  // namespace nimbra
