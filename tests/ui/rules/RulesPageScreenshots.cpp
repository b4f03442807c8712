// Pictures of the rules page for looking at, not a check: with NIMBRA_SHOTS_DIR set, renders the
// page in light and dark, all four interface languages, at the page size of the smallest
// window and of a large one, in the states a user meets (a rule open in the editor with a toast,
// an invalid draft, an empty set, the default-capture set, a save the settings file did not take,
// a long list the keyboard moved through) and the import guide over the page.
//
//   NIMBRA_SHOTS_DIR=/work/shots/rules build/tests/ui/rules/rules_tests --gtest_filter='RulesPageScreenshots.*'
#include <gtest/gtest.h>

#include <QComboBox>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "platform/UserDefaults.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/PageScreenshots.h"
#include "tests/ui/rules/FakePageHost.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/rules/RuleEditorPane.h"
#include "ui/rules/RuleListHeader.h"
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

TEST(RulesPageScreenshots, RendersThePageInEachSchemeLanguageAndSize) {
  const auto render = [](const test::ScreenshotScene& scene, test::AppModelTestEnvironment& environment) {
    auto model = environment.makeModel();
    const auto rules = sampleRules();
    ASSERT_TRUE(model->saveRules(rules));
    test::FakePageHost host;

    RulesView view(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
    view.resize(scene.size);
    view.show();
    auto& controller = view.controller();

    controller.selectRule(rules[1]);
    controller.setPrivacyProtection(true);
    ASSERT_TRUE(scene.shoot(view, "privacy-editing"));

    auto invalid = rules[1];
    invalid.value = "bad value";
    controller.updateDraft(invalid);
    controller.dismissRuleToast(controller.toast()->id);
    ASSERT_TRUE(scene.shoot(view, "invalid-draft"));

    controller.discardDraft();
    controller.dismissRuleToast(controller.toast()->id);
    controller.selectRuleSet(RuleSetCategory::defaultCapture);
    ASSERT_TRUE(scene.shoot(view, "default-capture"));

    controller.selectRuleSet(RuleSetCategory::custom);
    controller.setSearchText("example");
    controller.showRuleToast(NimbraToastStyle::error, qt::localized("规则格式不正确"),
                             qt::localized("规则文件超过 1 MiB，无法导入。"));
    ASSERT_TRUE(scene.shoot(view, "custom-search-error-toast"));

    {
      // A save the settings file does not take: the error toast names the file, from "~" as it
      // does in a user's own folder.
      test::UnwritableStandardSettings unwritable;
      const QByteArray home = qgetenv("HOME");
      qputenv("HOME", QByteArray::fromStdString(UserDefaults::standard().filePath().parent_path().parent_path().parent_path().string()));
      controller.selectRule(rules[2]);
      controller.saveDraft();
      qputenv("HOME", home);
    }
    ASSERT_TRUE(scene.shoot(view, "save-not-stored"));

    controller.selectRuleSet(RuleSetCategory::bypass);
    controller.setSearchText("nothing-matches");
    ASSERT_TRUE(scene.shoot(view, "empty"));

    auto* guide = new RulesImportGuideOverlay([] {}, [] {}, &view);
    guide->setGeometry(view.rect());
    guide->show();
    guide->raise();
    ASSERT_TRUE(scene.shoot(view, "import-guide"));
    delete guide;

    // A long list moved through by keys: the ring is on the row of the rule the keyboard is on.
    std::vector<CaptureRuleDraft> many;
    for (int i = 1; i <= 120; ++i)
      many.push_back(CaptureRuleDraft::make("tcp", "domain", QString::asprintf("r%03d.example", i).toStdString(),
                                            CaptureAction::full));
    ASSERT_TRUE(model->saveRules(many));
    controller.setSearchText(QString());
    if (const auto toast = controller.toast()) controller.dismissRuleToast(toast->id);
    controller.selectRuleSet(RuleSetCategory::custom);
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.listHeader()->deleteButton()->setFocus(Qt::TabFocusReason);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Down})
      QTest::keyClick(QApplication::focusWidget(), key);
    ASSERT_TRUE(scene.shoot(view, "long-list-keyboard"));
  };
  if (!test::forEachScreenshotScene(test::kPageScreenshotSizes, render))
    GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to render the pictures";
}

}  // namespace
}  // namespace nimbra
