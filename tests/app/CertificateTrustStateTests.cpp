#include <gtest/gtest.h>

#include <algorithm>

#include "app/CertificateTrustState.h"
#include "localization/Localization.h"

namespace nimbra {
namespace {

// Titles and details are the Linux texts: every one translated, none naming the other platform.
TEST(CertificateTrustStateTest, TitlesAndDetailsFollowTheInterfaceLanguage) {
  setInterfaceLanguage("en");
  const CertificateTrustState states[] = {
      CertificateTrustState::unchecked(),    CertificateTrustState::checking(),
      CertificateTrustState::filesMissing(), CertificateTrustState::notInstalled(),
      CertificateTrustState::installedNotTrusted(), CertificateTrustState::trusted(),
      CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers),
      CertificateTrustState::trusted(CertificateTrustState::TrustedBy::system),
  };
  for (const auto& state : states) {
    SCOPED_TRACE(to_string(state));
    // Every text has an English entry, and none names the other platform's tools.
    for (const QString& text : {state.title(), state.detail()}) {
      EXPECT_FALSE(text.isEmpty());
      EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; }))
          << text.toStdString();
      EXPECT_FALSE(text.contains(QStringLiteral("macOS")) || text.contains(QStringLiteral("Keychain")) ||
                   text.contains(QStringLiteral("profile")))
          << text.toStdString();
    }
  }
  // The reason is already in the interface language and is shown as it is.
  const auto unavailable = CertificateTrustState::unavailable(QStringLiteral("原因"));
  EXPECT_EQ(unavailable.detail(), QStringLiteral("原因"));
  EXPECT_EQ(unavailable.title().toStdString(), localized("无法读取信任状态"));
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(CertificateTrustState::trusted().title(), QStringLiteral("已安装并受系统信任"));
}

// Only a root that both kinds of store trust is "trusted by the system"; one that only some trust
// is named with the stores that do, and tells apart from the others by its value too.
TEST(CertificateTrustStateTest, ARootOnlySomeStoresTrustNamesThoseStores) {
  using TrustedBy = CertificateTrustState::TrustedBy;
  setInterfaceLanguage("zh-Hans");
  const std::pair<TrustedBy, const char*> cases[] = {
      {TrustedBy::browsersAndSystem, "已安装并受系统信任"},
      {TrustedBy::browsers, "已安装并受浏览器证书库信任"},
      {TrustedBy::system, "已安装并受系统证书库信任"},
  };
  for (const auto& [by, title] : cases) {
    const auto state = CertificateTrustState::trusted(by);
    EXPECT_EQ(state.kind(), CertificateTrustState::Kind::trusted);
    EXPECT_EQ(state.trustedBy(), by);
    EXPECT_EQ(state.title().toStdString(), title);
    for (const auto& [other, otherTitle] : cases) EXPECT_EQ(state == CertificateTrustState::trusted(other), by == other);
  }
}

}  // namespace
}  // namespace nimbra
