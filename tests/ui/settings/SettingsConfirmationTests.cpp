#include <gtest/gtest.h>

#include <QTest>

#include "app/NimbraLegalConsent.h"
#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "tests/ui/settings/SettingsPageFixture.h"
#include "ui/kit/NimbraColors.h"
#include "ui/settings/PrivacySettingsSection.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsLegalDocumentsCard.h"

namespace nimbra {
namespace {

TEST(SettingsConfirmationContent, EachCaseSaysWhatItDoesInTheInterfaceLanguage) {
  const SettingsConfirmationContent restore(SettingsConfirmation::restoreDefaults);
  const SettingsConfirmationContent apply(SettingsConfirmation::apply);
  EXPECT_EQ(restore.title(), QStringLiteral("恢复默认设置？"));
  EXPECT_EQ(restore.confirmTitle(), QStringLiteral("确定恢复"));
  EXPECT_EQ(restore.eyebrow(), QStringLiteral("谨慎操作"));
  EXPECT_EQ(restore.tint(), nimbraCoral());
  EXPECT_EQ(apply.title(), QStringLiteral("应用当前设置？"));
  EXPECT_EQ(apply.confirmTitle(), QStringLiteral("确定应用"));
  EXPECT_EQ(apply.eyebrow(), QStringLiteral("确认保存"));
  EXPECT_EQ(apply.tint(), nimbraDeepGreen());
  for (const auto* content : {&restore, &apply}) {
    EXPECT_EQ(content->cancelTitle(), QStringLiteral("取消"));
    EXPECT_EQ(content->footnote(), QStringLiteral("只有点击确认后才会执行此操作"));
  }
  EXPECT_EQ(restore.message(), QStringLiteral("当前设置将恢复为默认值并立即保存。"));
  EXPECT_EQ(apply.message(), QStringLiteral("将保存当前设置。抓包选项下次抓包时生效；界面语言应用后立即生效，无需重启。"));

  // Looked up at each read: an open confirmation follows a language change.
  setInterfaceLanguage("en");
  EXPECT_EQ(apply.title(), QStringLiteral("Apply the current settings?"));
  EXPECT_EQ(restore.cancelTitle(), QStringLiteral("Cancel"));
  EXPECT_EQ(restore.message(), QStringLiteral("The current settings will be restored to their defaults and saved right away."));
  setInterfaceLanguage("ja");
  EXPECT_EQ(restore.message(), QStringLiteral("現在の設定を既定値に戻し、すぐに保存します。"));
  setInterfaceLanguage("ko");
  EXPECT_EQ(restore.message(), QStringLiteral("현재 설정을 기본값으로 되돌리고 바로 저장합니다."));
  setInterfaceLanguage("zh-Hans");

  EXPECT_EQ(settingsConfirmationFromString("apply"), SettingsConfirmation::apply);
  EXPECT_EQ(settingsConfirmationFromString("restoreDefaults"), SettingsConfirmation::restoreDefaults);
  EXPECT_EQ(settingsConfirmationFromString("Apply"), std::nullopt);
  EXPECT_EQ(to_string(SettingsConfirmation::restoreDefaults), "restoreDefaults");
}

class SettingsLegalTest : public ::testing::Test, public test::SettingsPageFixture {};

TEST_F(SettingsLegalTest, EachRowOpensItsOwnDocumentWhereverItIsClicked) {
  open(SettingsCategory::privacy);
  auto* card = section<PrivacySettingsSection>().legalCard();
  auto* privacy = card->row(NimbraLegalDocument::privacyPolicy);
  auto* terms = card->row(NimbraLegalDocument::termsOfService);
  EXPECT_EQ(privacy->accessibleName(), qt::localized("隐私政策"));
  EXPECT_EQ(terms->accessibleDescription(), qt::localized("查看授权抓包、HTTPS 解密及合法使用要求"));
  // The empty middle of a row, then its left edge.
  QTest::mouseClick(privacy, Qt::LeftButton, {}, QPoint(privacy->width() / 2 + 60, privacy->height() / 2));
  QTest::mouseClick(terms, Qt::LeftButton, {}, QPoint(4, terms->height() / 2));
  QTest::mouseClick(terms, Qt::LeftButton, {}, QPoint(terms->width() - 6, 6));
  EXPECT_EQ(host.legalDocuments, (std::vector<NimbraLegalDocument>{NimbraLegalDocument::privacyPolicy,
                                                                   NimbraLegalDocument::termsOfService,
                                                                   NimbraLegalDocument::termsOfService}));
}

TEST_F(SettingsLegalTest, TheAcceptedBadgeShowsOnlyForTheCurrentVersion) {
  const struct {
    std::optional<std::string> stored;
    bool badge;
  } cases[] = {{std::nullopt, false}, {"v0", false}, {"V1", false}, {"v1", true}};
  for (const auto& c : cases) {
    if (c.stored) {
      UserDefaults::standard().set(kLegalConsentAcceptedVersionKey, *c.stored);
    } else {
      UserDefaults::standard().remove(kLegalConsentAcceptedVersionKey);
    }
    open(SettingsCategory::privacy);
    auto* card = section<PrivacySettingsSection>().legalCard();
    EXPECT_EQ(card->consentBadge()->isVisibleTo(card), c.badge) << c.stored.value_or("none");
  }
}

}  // namespace
}  // namespace nimbra
