// Pictures of the settings page for looking at, not a check: with NIMBRA_SHOTS_DIR set, renders
// the whole window on the settings page, every category in light and dark, Simplified Chinese
// and English, and the privacy and general categories in Japanese and Korean, at the smallest
// window size and a large one; plus the apply confirmation and the privacy rows locked while
// capturing.
//
//   NIMBRA_SHOTS_DIR=/work/shots/settings build/tests/ui/settings/ui_settings_tests --gtest_filter='SettingsPageScreenshots.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QTest>

#include "app/NimbraLegalConsent.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/settings/PrivacySettingsSection.h"
#include "ui/settings/SettingsRows.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

void settle(test::AppModelTestEnvironment& environment) {
  for (int i = 0; i < 20; ++i) {
    environment.advance(50ms);
    QCoreApplication::processEvents();
    QTest::qWait(10);
  }
}

TEST(SettingsPageScreenshots, RendersEveryCategoryInEachSchemeLanguageAndSize) {
  const char* directory = std::getenv("NIMBRA_SHOTS_DIR");
  if (!directory) GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to render the pictures";
  const std::filesystem::path folder = directory;
  std::filesystem::create_directories(folder);

  NimbraAppearance::instance().install();
  const QSize sizes[] = {{1200, 780}, {1700, 1100}};
  struct Run {
    std::string language;
    std::vector<SettingsCategory> categories;
  };
  const std::vector<Run> runs = {
      {"zh-Hans", {kAllSettingsCategories.begin(), kAllSettingsCategories.end()}},
      {"en", {kAllSettingsCategories.begin(), kAllSettingsCategories.end()}},
      {"ja", {kAllSettingsCategories.begin(), kAllSettingsCategories.end()}},
      {"ko", {kAllSettingsCategories.begin(), kAllSettingsCategories.end()}},
  };
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    for (const auto& run : runs) {
      for (const QSize size : sizes) {
        test::AppModelTestEnvironment environment;
        recordLegalConsent();
        UserDefaults::standard().set(kInterfaceLanguageDefaultsKey, run.language);
        UserDefaults::standard().set("Nimbra.appearance",
                                     std::string(scheme == NimbraAppearance::Preference::dark ? "dark" : "light"));
        NimbraRootView root(environment.dependencies(), nullptr, nimbraPageTable(), nimbraOverlayTable());
        root.resize(size);
        root.show();
        root.model().setSelectedSection(NimbraSection::settings);
        settle(environment);
        auto* view = qobject_cast<SettingsView*>(root.currentPage());
        ASSERT_NE(view, nullptr);
        const std::string name = std::string(scheme == NimbraAppearance::Preference::dark ? "dark" : "light") + "-" +
                                 run.language + "-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        auto shoot = [&](const std::string& state) {
          settle(environment);
          ASSERT_TRUE(root.grab().save(QString::fromStdString((folder / (name + "-" + state + ".png")).string())));
        };
        for (const auto category : run.categories) {
          view->selectCategory(category);
          shoot(std::string(category == SettingsCategory::general      ? "general"
                            : category == SettingsCategory::files      ? "files"
                            : category == SettingsCategory::appearance ? "appearance"
                            : category == SettingsCategory::privacy    ? "privacy"
                                                                       : "updates"));
        }
        {
          view->selectCategory(SettingsCategory::privacy);
          environment.tunnel->setStatus(TunnelManager::Status::connected);
          settle(environment);
          shoot("privacy-locked");
          environment.tunnel->setStatus(TunnelManager::Status::disconnected);
          view->selectCategory(SettingsCategory::general);
          environment.tunnel->canModify = false;
          view->selectCategory(SettingsCategory::files);
          view->selectCategory(SettingsCategory::general);
          shoot("general-desktop-proxy-locked");
          auto* apply = view->findChild<SettingsFooterButtons*>()->restoreDefaultsButton();
          apply->click();
          shoot("restore-confirmation");
        }
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system);
}

}  // namespace
}  // namespace nimbra
