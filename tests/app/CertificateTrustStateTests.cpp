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
  };
  for (const auto& state : states) {
    SCOPED_TRACE(std::string(to_string(state.kind())));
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

}  // namespace
}  // namespace nimbra
