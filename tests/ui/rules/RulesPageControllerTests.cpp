#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include <QSignalSpy>
#include <QWidget>

#include "app/NimbraAppModel.h"
#include "engine/TunnelManager.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/rules/RulesPageController.h"

namespace nimbra {
namespace {

using Set = RuleSetCategory;
using Style = NimbraToastStyle;

CaptureRuleDraft rule(std::string protocol, std::string matchType, std::string value, CaptureAction action,
                      bool enabled = true) {
  return CaptureRuleDraft::make(std::move(protocol), std::move(matchType), std::move(value), action, enabled);
}

std::vector<std::string> valuesOf(const std::vector<CaptureRuleDraft>& rules) {
  std::vector<std::string> values;
  for (const auto& r : rules) values.push_back(r.value);
  return values;
}

// The real model (with fakes only for the engine and the desktop), the page's toast presenter on
// a plain widget, and the controller under test.
class RulesPageControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { makeController(); }

  void makeController() {
    controller.reset();
    toasts.reset();
    model = environment.makeModel();
    toasts = std::make_unique<NimbraToastPresenter>(&page, *environment.scheduler);
    controller = std::make_unique<RulesPageController>(*model, *toasts);
  }

  void store(std::vector<CaptureRuleDraft> rules) { ASSERT_TRUE(model->saveRules(std::move(rules))); }

  // Drafts as a damaged or older store may hold them: written without the save's check.
  void storeUnchecked(const std::vector<CaptureRuleDraft>& rules) {
    const std::string json = encodeCaptureRuleDrafts(rules);
    UserDefaults::standard().set(NimbraAppModel::kCaptureRuleDraftsKey, DefaultsData(json.begin(), json.end()));
    makeController();
  }

  std::string storedRuleText() const {
    return UserDefaults::standard().stringValue(TunnelManager::kCaptureRuleTextKey).value_or("<none>");
  }

  // Until the page shows a toast again (the settings file is written off the main thread).
  void waitForToast() {
    toasts->dismiss(controller->toast() ? controller->toast()->id : QUuid());
    ASSERT_TRUE(environment.pumpUntil([&] { return controller->toast().has_value(); }));
  }

  void expectToast(Style style, const std::string& title, const std::string& message) {
    const auto toast = controller->toast();
    ASSERT_TRUE(toast) << "no toast, expected " << title;
    EXPECT_EQ(toast->style, style) << title;
    EXPECT_EQ(toast->title.toStdString(), title);
    EXPECT_EQ(toast->message.toStdString(), message);
  }

  test::AppModelTestEnvironment environment;
  QWidget page;
  std::unique_ptr<NimbraAppModel> model;
  std::unique_ptr<NimbraToastPresenter> toasts;
  std::unique_ptr<RulesPageController> controller;
};

TEST_F(RulesPageControllerTest, RuleSetsFilterTheOneListAndCountWithoutTheSearch) {
  const auto allMetadata = rule("any", "ALL", "*", CaptureAction::metadata, false);
  const auto allNone = rule("any", "all", "*", CaptureAction::none);
  const auto devA = rule("tcp", "domain", "api.example.com", CaptureAction::full);
  const auto privateB = rule("tcp", "suffix", "bank.example", CaptureAction::metadata);
  const auto bypassC = rule("any", "cidr", "10.0.0.0/8", CaptureAction::none);
  const auto devD = rule("tcp", "domain", "disabled.example", CaptureAction::full, false);
  store({allMetadata, allNone, devA, privateB, bypassC, devD});

  const std::map<Set, std::vector<std::string>> members = {
      {Set::defaultCapture, {"*", "*"}},
      {Set::privacy, {"*", "bank.example"}},
      {Set::development, {"api.example.com", "disabled.example"}},
      {Set::bypass, {"*", "10.0.0.0/8"}},
      {Set::custom, {"*", "*", "api.example.com", "bank.example", "10.0.0.0/8", "disabled.example"}},
  };
  controller->setSearchText("bank");  // counts never depend on the search
  for (const auto& [set, values] : members) {
    controller->selectRuleSet(set);
    EXPECT_EQ(valuesOf(controller->rulesInSelectedSet()), values) << rawValue(set);
    EXPECT_EQ(controller->ruleCount(set), static_cast<int>(values.size())) << rawValue(set);
  }

  // Search within the custom set: trimmed, case-folded, over value, match type, protocol and the
  // action's label in the interface language.
  const std::map<QString, std::vector<std::string>> searches = {
      {"  TCP ", {"api.example.com", "bank.example", "disabled.example"}},
      {"元数据", {"*", "bank.example"}},
      {"CIDR", {"10.0.0.0/8"}},
      {"   ", {"*", "*", "api.example.com", "bank.example", "10.0.0.0/8", "disabled.example"}},
      {"nothing-matches", {}},
  };
  for (const auto& [query, values] : searches) {
    controller->setSearchText(query);
    EXPECT_EQ(valuesOf(controller->visibleRules()), values) << query.toStdString();
  }

  // The position counts the whole list; disabled rules are listed and counted like the others.
  EXPECT_EQ(controller->positionNumber(devD.id), 6);
  EXPECT_EQ(controller->positionNumber("not-a-rule"), 1);
  EXPECT_FALSE(controller->isRuleEnabled(devD.id));
  EXPECT_TRUE(controller->isRuleEnabled(devA.id));
}

TEST_F(RulesPageControllerTest, MovingExchangesARuleWithItsVisibleNeighbourInTheWholeList) {
  const auto a = rule("tcp", "domain", "a.example", CaptureAction::full);
  const auto b = rule("tcp", "domain", "b.example", CaptureAction::metadata);
  const auto c = rule("tcp", "domain", "c.example", CaptureAction::full);
  const auto d = rule("tcp", "domain", "d.example", CaptureAction::full);
  store({a, b, c, d});
  controller->selectRuleSet(Set::development);  // shows a, c, d: b is hidden

  EXPECT_FALSE(controller->canMoveRule(a.id, -1));
  EXPECT_FALSE(controller->canMoveRule(d.id, +1));
  EXPECT_FALSE(controller->canMoveRule(b.id, -1));  // not visible
  EXPECT_TRUE(controller->canMoveRule(c.id, -1));

  controller->moveRule(c.id, -1);
  EXPECT_EQ(valuesOf(model->rules()), (std::vector<std::string>{"c.example", "b.example", "a.example", "d.example"}));
  EXPECT_EQ(storedRuleText(),
            "tcp domain c.example full\ntcp domain b.example metadata\ntcp domain a.example full\ntcp domain d.example full");
  expectToast(Style::success, "规则顺序已更新", "核心会按照新的顺序从上到下进行匹配。");

  // The search narrows the neighbours further: with only a and d visible, d moves past a.
  controller->setSearchText("a.example");
  EXPECT_EQ(valuesOf(controller->visibleRules()), (std::vector<std::string>{"a.example"}));
  controller->setSearchText("");
  controller->moveRule(d.id, -1);
  EXPECT_EQ(valuesOf(model->rules()), (std::vector<std::string>{"c.example", "b.example", "d.example", "a.example"}));

  // No neighbour: nothing is saved and no new toast appears.
  const auto before = controller->toast()->id;
  controller->moveRule(c.id, -1);
  controller->moveRule("not-a-rule", 1);
  EXPECT_EQ(controller->toast()->id, before);
  EXPECT_EQ(valuesOf(model->rules()), (std::vector<std::string>{"c.example", "b.example", "d.example", "a.example"}));
}

TEST_F(RulesPageControllerTest, DuplicateAndDeleteAnswerEachMissingPieceWithItsToast) {
  controller->duplicateSelectedRule();
  expectToast(Style::warning, "暂无可复制的规则", "当前还没有规则，请先新建或导入一条规则。");
  controller->requestDeleteSelectedRule();
  expectToast(Style::warning, "还没有规则", "当前没有可以删除的规则。");

  const auto privateRule = rule("tcp", "domain", "example.com", CaptureAction::metadata, false);
  const auto devRule = rule("tcp", "domain", "dev.example", CaptureAction::full);
  store({privateRule, devRule});
  controller->selectRuleSet(Set::bypass);
  controller->duplicateSelectedRule();
  expectToast(Style::warning, "当前规则集暂无规则", "可以新建规则，或切换到其他规则集后再复制。");
  controller->requestDeleteSelectedRule();
  expectToast(Style::warning, "当前规则集暂无规则", "这里还没有可以删除的规则。");

  controller->selectRuleSet(Set::privacy);
  controller->duplicateSelectedRule();
  expectToast(Style::information, "请先选择规则", "在右侧规则列表中选择一条规则后再复制。");
  controller->requestDeleteSelectedRule();
  expectToast(Style::information, "请先选择规则", "选择需要删除的规则后，再点击删除。");
  EXPECT_EQ(model->rules().size(), 2u);
  EXPECT_FALSE(controller->pendingRuleDeletion());

  // A duplicate goes to the very end, keeps the enabled flag, and is selected and open.
  controller->selectRule(privateRule);
  controller->duplicateSelectedRule();
  ASSERT_EQ(model->rules().size(), 3u);
  const auto copy = model->rules().back();
  EXPECT_NE(copy.id, privateRule.id);
  EXPECT_EQ(copy.ruleLine(), privateRule.ruleLine());
  EXPECT_FALSE(copy.isEnabled);
  EXPECT_EQ(controller->selectedRuleID(), copy.id);
  EXPECT_EQ(controller->editingDraft(), copy);
  expectToast(Style::success, "规则已复制", "已创建并选中“example.com”的规则副本。");

  // Deleting asks first; cancelling keeps the list.
  controller->requestDeleteSelectedRule();
  ASSERT_TRUE(controller->pendingRuleDeletion());
  EXPECT_EQ(controller->deletionAlertMessage().toStdString(), "确定删除“TCP example.com”吗？规则顺序会自动更新。");
  controller->cancelRuleDeletion();
  EXPECT_FALSE(controller->pendingRuleDeletion());
  EXPECT_EQ(model->rules().size(), 3u);

  controller->requestDeleteSelectedRule();
  controller->confirmRuleDeletion();
  EXPECT_EQ(valuesOf(model->rules()), (std::vector<std::string>{"example.com", "dev.example"}));
  EXPECT_EQ(model->rules().front().id, privateRule.id);
  EXPECT_FALSE(controller->selectedRuleID());
  EXPECT_FALSE(controller->editingDraft());
  EXPECT_FALSE(controller->pendingRuleDeletion());
  expectToast(Style::success, "规则已删除", "选中的规则已移除，剩余规则顺序已自动更新。");
}

// A stored list whose first enabled rule the parser rejects: every save of the list fails, so
// each operation must leave the list as it was and move the model's message into its toast.
TEST_F(RulesPageControllerTest, FailedSavesKeepTheListAndShowTheModelsMessageInAnErrorToast) {
  const auto broken = rule("tcp", "domain", "bad_label.example", CaptureAction::full);
  const auto good = rule("tcp", "domain", "good.example", CaptureAction::full);
  const auto offInvalid = rule("tcp", "cidr", "300.1.1.1/8", CaptureAction::none, false);
  storeUnchecked({broken, good, offInvalid});
  const auto original = model->rules();
  const std::string firstLine = "抓包规则第 1 行无效：域名格式错误";

  struct Case {
    const char* title;
    std::function<void()> operation;
    std::string message;  // the line counts the enabled rules of the list the operation made
  };
  const std::vector<Case> cases = {
      {"规则复制失败", [&] { controller->selectRule(good); controller->duplicateSelectedRule(); }, firstLine},
      {"规则排序失败", [&] { controller->moveRule(good.id, -1); }, "抓包规则第 2 行无效：域名格式错误"},
      {"规则状态更新失败", [&] { controller->setRuleEnabled(false, good.id); }, firstLine},
      {"规则删除失败", [&] { controller->selectRule(good); controller->requestDeleteSelectedRule(); controller->confirmRuleDeletion(); }, firstLine},
      {"规则保存失败", [&] { controller->newRuleDraft(); controller->saveDraft(); }, firstLine},
      {"默认操作更新失败", [&] { controller->setDefaultCaptureAction(CaptureAction::metadata); }, firstLine},
  };
  controller->selectRuleSet(Set::custom);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    c.operation();
    expectToast(Style::error, c.title, c.message);
    EXPECT_FALSE(model->alertMessage()) << "the notice would show the message a second time";
    EXPECT_TRUE(captureRuleDraftArraysEqual(model->rules(), original));
    EXPECT_FALSE(controller->pendingRuleDeletion());
  }
  // The default action went back, and its settings were not stored.
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::full);
  EXPECT_FALSE(UserDefaults::standard().stringValue(TunnelManager::kDefaultCaptureActionKey));

  // A disabled rule the parser rejects stays disabled when the user turns it on.
  store({good, offInvalid});
  controller->setRuleEnabled(true, offInvalid.id);
  expectToast(Style::error, "规则状态更新失败", "抓包规则第 2 行无效：IP 地址格式错误");
  EXPECT_FALSE(controller->isRuleEnabled(offInvalid.id));

  // Without a message from the model the toast still says something.
  controller->showFailureToast("规则保存失败");
  expectToast(Style::error, "规则保存失败", "操作没有完成，请稍后重试。");
}

// Rules the settings file did not take are not saved: no operation may say they were, since the
// next launch would not have them.
TEST_F(RulesPageControllerTest, ASettingsFileThatTakesNoWriteGivesErrorToastsAndKeepsTheRules) {
  const auto first = rule("tcp", "domain", "first.example", CaptureAction::full);
  const auto second = rule("tcp", "domain", "second.example", CaptureAction::full);
  store({first, second});
  const auto original = model->rules();
  testing::TemporaryFolder folder;
  const auto importFile = folder / "rules.txt";
  std::ofstream(importFile) << "tcp domain imported.example full\n";

  test::UnwritableStandardSettings unwritable;
  const std::string message =
      localizedFormat("无法写入设置文件“%1$@”（%2$@），规则没有保存。", UserDefaults::standard().filePath().string(),
                      unwritable.reason());
  struct Case {
    const char* title;
    std::function<void()> operation;
  };
  const std::vector<Case> cases = {
      {"规则保存失败",
       [&] {
         controller->newRuleDraft();
         controller->saveDraft();
         ASSERT_TRUE(controller->editingDraft()) << "the draft that was not saved stays open";
         EXPECT_EQ(controller->editingDraft()->value, "example.com");
       }},
      {"规则复制失败", [&] { controller->selectRule(second); controller->duplicateSelectedRule(); }},
      {"规则排序失败", [&] { controller->moveRule(second.id, -1); }},
      {"规则状态更新失败", [&] { controller->setRuleEnabled(false, first.id); }},
      {"规则删除失败", [&] { controller->selectRule(first); controller->requestDeleteSelectedRule(); controller->confirmRuleDeletion(); }},
      {"默认操作更新失败", [&] { controller->setDefaultCaptureAction(CaptureAction::none); }},
      {"规则导入失败",
       [&] {
         QSignalSpy finished(controller.get(), &RulesPageController::importFinished);
         controller->importRulesFromFile(importFile);
         ASSERT_TRUE(finished.wait(5000));
       }},
  };
  controller->selectRuleSet(Set::custom);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    c.operation();
    expectToast(Style::error, c.title, message);
    EXPECT_FALSE(model->alertMessage()) << "the notice would show the message a second time";
    EXPECT_TRUE(captureRuleDraftArraysEqual(model->rules(), original));
    EXPECT_EQ(storedRuleText(), "tcp domain first.example full\ntcp domain second.example full")
        << "the next capture start reads the rules as they were";
  }
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::full);
}

// The privacy switch says "on" only once the settings file holds it: a file that takes no write
// gives no toast, the window's notice tells of the failure, and the protection stays on for this
// run.
TEST_F(RulesPageControllerTest, ThePrivacySwitchWaitsForTheSettingsFileBeforeItsToast) {
  test::UnwritableStandardSettings unwritable;
  const std::string notWritten =
      localizedFormat("刚才的设置已生效，但没有写入设置文件“%1$@”（%2$@），下次启动时可能丢失。请检查这个文件和它所在的文件夹能否写入，然后再试一次。",
                      UserDefaults::standard().filePath().string(), unwritable.reason());
  // The file is written off the main thread; the notice comes back with the write's outcome.
  QSignalSpy notices(model.get(), &NimbraAppModel::alertMessageChanged);
  const auto waitForNotice = [&] {
    return environment.pumpUntil([&] { return notices.count() > 0 && model->alertMessage().has_value(); },
                                 std::chrono::seconds(30));
  };

  controller->setPrivacyProtection(true);
  EXPECT_FALSE(controller->toast()) << "nothing is said before the write's outcome is known";
  ASSERT_TRUE(waitForNotice());
  EXPECT_EQ(model->alertMessage()->toStdString(), notWritten);
  // The toast is decided in the same step that sets the notice.
  EXPECT_FALSE(controller->toast()) << "no toast says the protection is on while the file says otherwise";
  EXPECT_TRUE(model->redactDecryptedPayloads());
  EXPECT_EQ(UserDefaults::standard().boolValue(TunnelManager::kRedactDecryptedPayloadsKey), true)
      << "the next capture start of this run still redacts";

  // The user closes the notice. The page that asked next is gone by the time the write ends:
  // nothing is shown of the page, nothing breaks, and the window's notice tells of this failure too.
  model->setAlertMessage(std::nullopt);
  notices.clear();
  // Switched off, the protection is what the file reads as anyway (it never took "on"): only a
  // change the file does not hold yet is told as not written, here one made on another page.
  model->setHeaderOnlyCapture(true);
  controller->setPrivacyProtection(false);
  controller.reset();
  ASSERT_TRUE(waitForNotice()) << "the second failed write was not reported";
  EXPECT_EQ(model->alertMessage()->toStdString(), notWritten);
}

TEST_F(RulesPageControllerTest, NewDraftsFollowTheSelectedSetAndSaveAtTheEndOfTheWholeList) {
  model->setDefaultCaptureAction(CaptureAction::metadata);
  const struct {
    Set set;
    std::string line;
  } cases[] = {
      {Set::defaultCapture, "any all * metadata"},    {Set::privacy, "tcp domain example.com metadata"},
      {Set::development, "tcp domain example.com full"}, {Set::bypass, "tcp domain example.com none"},
      {Set::custom, "tcp domain example.com full"},
  };
  for (const auto& c : cases) {
    controller->selectRuleSet(c.set);
    controller->newRuleDraft();
    ASSERT_TRUE(controller->editingDraft());
    EXPECT_EQ(controller->editingDraft()->ruleLine(), c.line);
    EXPECT_TRUE(controller->editingDraft()->isEnabled);
    EXPECT_EQ(controller->selectedRuleID(), controller->editingDraft()->id);
    EXPECT_TRUE(model->rules().empty()) << "a new draft is not saved";
  }

  const auto first = rule("tcp", "domain", "first.example", CaptureAction::full);
  const auto second = rule("tcp", "domain", "second.example", CaptureAction::none);
  store({first, second});
  controller->selectRuleSet(Set::privacy);
  controller->newRuleDraft();
  auto draft = *controller->editingDraft();
  draft.action = CaptureAction::full;  // no longer a member of the selected set
  controller->updateDraft(draft);
  controller->saveDraft();
  EXPECT_EQ(valuesOf(model->rules()), (std::vector<std::string>{"first.example", "second.example", "example.com"}));
  EXPECT_EQ(controller->editingDraft(), draft);
  EXPECT_EQ(controller->selectedRuleID(), draft.id);
  EXPECT_TRUE(controller->visibleRules().empty());
  expectToast(Style::success, "规则已保存", "新的规则配置将在下次启动抓包时生效。");

  // An existing rule keeps its place; its value is stored exactly as typed.
  controller->selectRule(first);
  auto edited = first;
  edited.value = " First.Example ";
  controller->updateDraft(edited);
  controller->saveDraft();
  EXPECT_EQ(model->rules().front(), edited);
  EXPECT_EQ(storedRuleText(), "tcp domain  First.Example  full\ntcp domain second.example none\ntcp domain example.com full");

  // An invalid draft is never saved, also when the save is reached without the button.
  edited.value = "two words";
  controller->updateDraft(edited);
  ASSERT_TRUE(controller->draftValidationMessage());
  const auto toastBefore = controller->toast()->id;
  controller->saveDraft();
  EXPECT_EQ(model->rules().front().value, " First.Example ");
  EXPECT_EQ(controller->toast()->id, toastBefore);

  // Discarding closes the draft and changes nothing; so does choosing another set.
  controller->discardDraft();
  EXPECT_FALSE(controller->editingDraft());
  EXPECT_FALSE(controller->selectedRuleID());
  expectToast(Style::information, "已取消编辑", "草稿已丢弃，原规则没有发生变化。");
  EXPECT_EQ(model->rules().front().value, " First.Example ");
  controller->selectRule(second);
  controller->selectRuleSet(Set::bypass);
  EXPECT_FALSE(controller->editingDraft());
}

TEST_F(RulesPageControllerTest, EnablingTheSelectedRuleReplacesItsOpenDraft) {
  const auto a = rule("tcp", "domain", "a.example", CaptureAction::full);
  store({a});
  controller->selectRule(a);
  auto unsaved = a;
  unsaved.value = "edited.example";
  controller->updateDraft(unsaved);
  controller->setRuleEnabled(false, a.id);
  expectToast(Style::information, "规则已停用", "规则仍会保留，但不会下发到抓包核心。");
  EXPECT_EQ(storedRuleText(), "");
  ASSERT_TRUE(controller->editingDraft());
  EXPECT_EQ(controller->editingDraft()->value, "a.example");
  EXPECT_FALSE(controller->editingDraft()->isEnabled);
  controller->setRuleEnabled(true, a.id);
  expectToast(Style::success, "规则已启用", "该规则将在下次启动抓包时参与匹配。");
  EXPECT_EQ(storedRuleText(), "tcp domain a.example full");
}

TEST_F(RulesPageControllerTest, SwitchesSetTheDefaultActionAndThePrivacyProtection) {
  model->setDefaultCaptureAction(CaptureAction::metadata);
  EXPECT_EQ(controller->ruleSetSwitchState(Set::defaultCapture), true);
  EXPECT_EQ(controller->ruleSetSwitchState(Set::development), std::nullopt);

  controller->setRuleSetSwitch(Set::defaultCapture, false);
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::none);
  EXPECT_EQ(UserDefaults::standard().stringValue(TunnelManager::kDefaultCaptureActionKey), "none");
  expectToast(Style::success, "默认操作已更新", "未命中规则的流量将使用“不记录”。");
  controller->setRuleSetSwitch(Set::defaultCapture, true);
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::full) << "on again means full, not the former action";

  controller->setRuleSetSwitch(Set::privacy, true);
  EXPECT_TRUE(model->redactDecryptedPayloads());
  EXPECT_EQ(UserDefaults::standard().boolValue(TunnelManager::kRedactDecryptedPayloadsKey), true);
  waitForToast();
  expectToast(Style::success, "隐私保护已开启", "敏感 HTTPS 正文将不再写入抓包文件。");
  controller->setPrivacyProtection(false);
  waitForToast();
  expectToast(Style::information, "隐私保护已关闭", "后续抓包将按照每条规则的记录方式处理。");
  EXPECT_EQ(controller->ruleSetSwitchState(Set::privacy), false);
}

TEST_F(RulesPageControllerTest, ToastsReplaceEachOtherAndLeaveAfterTheirOwnTime) {
  store({rule("tcp", "domain", "a.example", CaptureAction::full), rule("tcp", "domain", "b.example", CaptureAction::none)});
  controller->selectRuleSet(Set::bypass);
  controller->showAlreadyOnRulesPageToast();
  expectToast(Style::information, "已在规则页面", "可以直接查看、搜索或编辑当前 2 条规则。");
  const auto first = controller->toast()->id;
  environment.scheduler->advance(std::chrono::milliseconds(2000));
  controller->setPrivacyProtection(true);
  ASSERT_TRUE(environment.pumpUntil([&] { return controller->toast()->id != first; }));
  const auto second = controller->toast()->id;
  EXPECT_NE(first, second);
  environment.scheduler->advance(std::chrono::milliseconds(1300));  // the first toast's time is up
  ASSERT_TRUE(controller->toast());
  EXPECT_EQ(controller->toast()->id, second);
  environment.scheduler->advance(std::chrono::milliseconds(1900));
  EXPECT_FALSE(controller->toast());
}

// Every kind of file a user can pick, read from disk on the pool and applied on the main thread:
// the toast it gives and the rules stored afterwards.
TEST_F(RulesPageControllerTest, ImportingAFileReplacesAllRulesOrSaysWhyNot) {
  testing::TemporaryFolder folder;
  const auto previous = rule("tcp", "domain", "previous.example", CaptureAction::none);
  const std::vector<std::string> previousLines = {"tcp domain previous.example none"};
  const std::string unreadable = "无法导入规则文件";

  const std::string guideExample =
      "tcp domain api.example.com full\ntcp suffix example.com metadata\nany cidr 192.168.1.0/24 none\nany all * full";
  std::string oversized;
  while (oversized.size() <= kRuleImportLimitBytes) oversized += "# padding padding padding padding padding\n";

  struct Case {
    const char* name;
    std::string bytes;  // written to the file (a FIFO when "fifo", nothing when "missing")
    Style style;
    std::string title;
    std::string message;
    std::vector<std::string> lines;  // the stored rules' lines afterwards
  };
  const std::vector<Case> cases = {
      {"guide example", guideExample, Style::success, "规则导入成功", "已替换当前规则，将在下次启动抓包时生效。",
       {"tcp domain api.example.com full", "tcp suffix example.com metadata", "any cidr 192.168.1.0/24 none",
        "any all * full"}},
      {"empty", "", Style::warning, "没有找到规则", "所选文件中没有可识别的抓包规则。", previousLines},
      {"comments only", "# first\n\n   # indented\n", Style::warning, "没有找到规则", "所选文件中没有可识别的抓包规则。",
       previousLines},
      {"bad line after blank and comment lines", "# header\n\ntcp domain ok.example full\nudp domain b.example full\n",
       Style::error, "规则格式不正确", "抓包规则第 4 行无效：本地代理协议仅支持 any/tcp", previousLines},
      {"bad line with CR LF line ends", "tcp domain ok.example full\r\n# note\r\ntcp domain bad_label full\r\n",
       Style::error, "规则格式不正确", "抓包规则第 3 行无效：域名格式错误", previousLines},
      {"CR LF line ends", "tcp domain a.example full\r\n\r\nany all * none\r\n", Style::success, "规则导入成功",
       "已替换当前规则，将在下次启动抓包时生效。", {"tcp domain a.example full", "any all * none"}},
      {"mixed-case actions", "TCP Domain Api.Example.COM FULL\nany all * Metadata\n", Style::success, "规则导入成功",
       "已替换当前规则，将在下次启动抓包时生效。", {"TCP Domain Api.Example.COM full", "any all * metadata"}},
      {"byte-order mark", "\xEF\xBB\xBFtcp domain bom.example full\n", Style::success, "规则导入成功",
       "已替换当前规则，将在下次启动抓包时生效。", {"tcp domain bom.example full"}},
      {"invalid UTF-8", "tcp domain caf\xE9.example full\n", Style::error, unreadable, "规则文件不是有效的 UTF-8 文本。",
       previousLines},
      {"over 1 MiB", oversized + "tcp domain big.example full\n", Style::error, unreadable,
       "规则文件超过 1 MiB，无法导入。", previousLines},
      {"fifo", "fifo", Style::error, unreadable, "所选项目不是普通文件，无法导入。", previousLines},
      // The file and why, in words: "{file}" stands for the chosen path.
      {"missing", "missing", Style::error, unreadable, "无法读取所选文件“{file}”：它不存在。", previousLines},
  };

  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store({previous});
    controller->selectRuleSet(Set::bypass);
    controller->setSearchText("example");
    controller->selectRule(previous);
    const auto path = folder / ("rules-" + std::to_string(++index) + ".txt");
    if (c.bytes == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (c.bytes != "missing") {
      std::ofstream(path, std::ios::binary) << c.bytes;
    }

    QSignalSpy finished(controller.get(), &RulesPageController::importFinished);
    controller->importRulesFromFile(path);
    ASSERT_TRUE(finished.wait(5000));
    std::string message = c.message;
    if (const auto at = message.find("{file}"); at != std::string::npos) message.replace(at, 6, path.string());
    expectToast(c.style, c.title, message);
    std::vector<std::string> lines;
    for (const auto& r : model->rules()) {
      lines.push_back(r.ruleLine());
      EXPECT_TRUE(r.isEnabled);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_FALSE(model->alertMessage());
    // The set and the search stay; only a successful import clears the selection.
    EXPECT_EQ(controller->selectedRuleSet(), Set::bypass);
    EXPECT_EQ(controller->searchText(), "example");
    EXPECT_EQ(controller->selectedRuleID().has_value(), c.style != Style::success);
  }
}

}  // namespace
}  // namespace nimbra
