// The settings page inside the real window: the page factory builds it, the window's overlay host
// shows its confirmations, and applying the appearance and the language changes the whole
// window at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "app/NimbraLegalConsent.h"
#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/ui/settings/SettingsPageFixture.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/kit/NimbraPageHeader.h"
#include "ui/settings/AppearanceSettingsSection.h"
#include "ui/settings/PrivacySettingsSection.h"
#include "ui/settings/SettingsLegalDocumentsCard.h"
#include "ui/settings/SettingsRows.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

// Every text the window's labels show now.
QStringList labelTexts(QWidget& root) {
  QStringList texts;
  for (auto* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root)) texts << label->text();
  }
  return texts;
}

TEST(SettingsInTheWindow, AppearanceAndLanguageChangeTheWindowOnlyAfterTheApplyIsConfirmed) {
  test::AppModelTestEnvironment environment;
  recordLegalConsent();
  NimbraRootView root(environment.dependencies(), nullptr, nimbraPageTable(), nimbraOverlayTable());
  root.resize(1200, 780);
  root.show();
  environment.pump();
  auto& model = root.model();
  model.setSelectedSection(NimbraSection::settings);
  environment.advance(400ms);
  auto* view = qobject_cast<SettingsView*>(root.currentPage());
  ASSERT_NE(view, nullptr) << "the page factory builds the settings page";
  EXPECT_TRUE(labelTexts(root).contains(QStringLiteral("设置")));

  view->selectCategory(SettingsCategory::appearance);
  auto* appearance = qobject_cast<AppearanceSettingsSection*>(view->section());
  ASSERT_NE(appearance, nullptr);
  test::choose(appearance->appearancePicker(), 2);
  test::choose(appearance->languagePicker(), 1);
  EXPECT_FALSE(NimbraAppearance::instance().isDark());
  EXPECT_EQ(view->pageHeader()->title(), QStringLiteral("设置"));

  appearance->footer()->applyButton()->click();
  auto* overlay = root.overlayHost().overlay(NimbraOverlayHost::Layer::settings);
  ASSERT_NE(overlay, nullptr);
  root.overlayHost().confirmSettingsConfirmation();
  // Nothing changes until the short pause after the confirm has passed.
  EXPECT_FALSE(NimbraAppearance::instance().isDark());
  environment.advance(200ms);

  EXPECT_TRUE(NimbraAppearance::instance().isDark());
  EXPECT_EQ(model.appliedInterfaceLanguage(), AppInterfaceLanguage::english);
  EXPECT_EQ(root.locale().language(), QLocale::English);
  // The page keeps its category and shows itself in English; the rest of the window too.
  ASSERT_EQ(root.currentPage(), view);
  EXPECT_EQ(view->category(), SettingsCategory::appearance);
  EXPECT_EQ(view->pageHeader()->title(), QStringLiteral("Settings"));
  EXPECT_EQ(view->categoryButton(SettingsCategory::general)->text(), QStringLiteral("General"));
  const QStringList texts = labelTexts(root);
  EXPECT_TRUE(texts.contains(QStringLiteral("Appearance & Language"))) << texts.join(" | ").toStdString();
  EXPECT_FALSE(texts.contains(QStringLiteral("外观与语言")));
  auto* rebuilt = qobject_cast<AppearanceSettingsSection*>(view->section());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->appearancePicker()->itemText(0), QStringLiteral("Match System"));
  EXPECT_EQ(rebuilt->appearancePicker()->currentIndex(), 2);
  for (const auto* name : {"English", "日本語", "한국어"}) {
    EXPECT_GE(rebuilt->languagePicker()->findText(QString::fromUtf8(name)), 0) << name;
  }

  // Back to the defaults through the restore confirmation.
  rebuilt->footer()->restoreDefaultsButton()->click();
  root.overlayHost().confirmSettingsConfirmation();
  environment.advance(200ms);
  EXPECT_EQ(model.appliedInterfaceLanguage(), AppInterfaceLanguage::simplifiedChinese);
  EXPECT_EQ(view->pageHeader()->title(), QStringLiteral("设置"));
  EXPECT_FALSE(NimbraAppearance::instance().isDark());
}

TEST(SettingsInTheWindow, ALegalRowOpensItsDocumentInTheWindowsReader) {
  test::AppModelTestEnvironment environment;
  recordLegalConsent();
  NimbraRootView root(environment.dependencies(), nullptr, nimbraPageTable(), nimbraOverlayTable());
  root.resize(1200, 780);
  root.show();
  root.model().setSelectedSection(NimbraSection::settings);
  environment.advance(400ms);
  auto* view = qobject_cast<SettingsView*>(root.currentPage());
  ASSERT_NE(view, nullptr);
  view->selectCategory(SettingsCategory::privacy);
  auto* privacy = qobject_cast<PrivacySettingsSection*>(view->section());
  ASSERT_NE(privacy, nullptr);
  EXPECT_TRUE(privacy->legalCard()->consentBadge()->isVisibleTo(privacy));
  privacy->legalCard()->row(NimbraLegalDocument::termsOfService)->click();
  environment.advance(50ms);
  EXPECT_EQ(root.overlayHost().presentedLegalDocument(), NimbraLegalDocument::termsOfService);
  EXPECT_NE(root.overlayHost().overlay(NimbraOverlayHost::Layer::legalDocument), nullptr);
  // A second request while one is shown is ignored.
  privacy->legalCard()->row(NimbraLegalDocument::privacyPolicy)->click();
  EXPECT_EQ(root.overlayHost().presentedLegalDocument(), NimbraLegalDocument::termsOfService);
}

}  // namespace
}  // namespace nimbra
