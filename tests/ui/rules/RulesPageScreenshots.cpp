// Pictures of the rules page for looking at, not a check: with NIMBRA_SHOTS_DIR set, renders the
// page in light and dark, all four interface languages, at the page size of the smallest
// window and of a large one, in the states a user meets (a rule open in the editor with a toast,
// an invalid draft, an empty set, the default-capture set) and the import guide over the page.
//
//   NIMBRA_SHOTS_DIR=/work/shots/rules build/tests/ui/rules/rules_tests --gtest_filter='RulesPageScreenshots.*'
#include <gtest/gtest.h>

#include <filesystem>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/ui/rules/FakePageHost.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/rules/RuleEditorPane.h"
#include "ui/rules/RuleRowsView.h"
#include "ui/rules/RuleTable.h"
#include "ui/rules/RulesImportGuideOverlay.h"
#include "ui/rules/RulesPageController.h"
#include "ui/rules/RulesView.h"

namespace nimbra {
namespace {

std::vector<CaptureRuleDraft> sampleRules() {
  return {
      CaptureRuleDraft::make("any", "all", "*", CaptureAction::metadata),
      CaptureRuleDraft::make("tcp", "suffix", "bank.example.com", CaptureAction::metadata),
      CaptureRuleDraft::make("tcp", "domain", "api.example.com", CaptureAction::full),
      CaptureRuleDraft::make("tcp", "domain", "accounts.very-long-subdomain-name.example-corporation.com",
                             CaptureAction::metadata, false),
      CaptureRuleDraft::make("any", "cidr", "192.168.1.0/24", CaptureAction::none),
      CaptureRuleDraft::make("tcp", "suffix", "*.tracker.example", CaptureAction::metadata),
      CaptureRuleDraft::make("tcp", "domain", "intranet.example", CaptureAction::metadata),
  };
}

// Lets pending layouts, animations and posted events settle before a picture is taken.
void settle() {
  for (int i = 0; i < 30; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(20);
  }
}

TEST(RulesPageScreenshots, RendersThePageInEachSchemeLanguageAndSize) {
  const char* directory = std::getenv("NIMBRA_SHOTS_DIR");
  if (!directory) GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to render the pictures";
  const std::filesystem::path folder = directory;
  std::filesystem::create_directories(folder);

  // The page area of a 1200 × 780 window (sidebar 240, status bar 58) and of a large one.
  const QSize sizes[] = {{960, 722}, {1660, 1142}};
  // The application palette of each scheme, as the window has it (desktop settings are ignored
  // under the test main).
  NimbraAppearance::instance().install();
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    NimbraAppearance::instance().setPreference(scheme);
    for (const std::string language : {"zh-Hans", "en", "ja", "ko"}) {
      setInterfaceLanguage(language);
      NimbraAppearance::instance().applyInterfaceLanguage();
      for (const QSize size : sizes) {
        test::AppModelTestEnvironment environment;
        setInterfaceLanguage(language);
        auto model = environment.makeModel();
        const auto rules = sampleRules();
        ASSERT_TRUE(model->saveRules(rules));
        test::FakePageHost host;
        const std::string name = std::string(scheme == NimbraAppearance::Preference::dark ? "dark" : "light") + "-" +
                                 language + "-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        auto shoot = [&](QWidget& widget, const std::string& state) {
          settle();
          ASSERT_TRUE(widget.grab().save(QString::fromStdString((folder / (name + "-" + state + ".png")).string())));
        };

        RulesView view(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
        view.resize(size);
        view.show();
        auto& controller = view.controller();

        controller.selectRule(rules[1]);
        controller.setPrivacyProtection(true);
        shoot(view, "privacy-editing");

        auto invalid = rules[1];
        invalid.value = "bad value";
        controller.updateDraft(invalid);
        controller.dismissRuleToast(controller.toast()->id);
        shoot(view, "invalid-draft");

        controller.discardDraft();
        controller.dismissRuleToast(controller.toast()->id);
        controller.selectRuleSet(RuleSetCategory::defaultCapture);
        shoot(view, "default-capture");

        controller.selectRuleSet(RuleSetCategory::custom);
        controller.setSearchText("example");
        controller.showRuleToast(NimbraToastStyle::error, qt::localized("规则格式不正确"),
                                 qt::localized("规则文件超过 1 MiB，无法导入。"));
        shoot(view, "custom-search-error-toast");

        controller.selectRuleSet(RuleSetCategory::bypass);
        controller.setSearchText("nothing-matches");
        shoot(view, "empty");

        auto* guide = new RulesImportGuideOverlay([] {}, [] {}, &view);
        guide->setGeometry(view.rect());
        guide->show();
        guide->raise();
        shoot(view, "import-guide");
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::light);
}

}  // namespace
}  // namespace nimbra
