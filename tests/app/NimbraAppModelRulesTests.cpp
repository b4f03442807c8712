#include <gtest/gtest.h>

#include <set>

#include "app/CaptureRuleDraftText.h"
#include "app/NimbraAppModel.h"
#include "engine/CaptureRuleParser.h"
#include "engine/TunnelManager.h"
#include "localization/Localization.h"
#include "app/QtLocalized.h"
#include "platform/UserDefaults.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra {
namespace {

using test::AppModelTestEnvironment;

CaptureRuleDraft draft(std::string protocol, std::string match, std::string value, CaptureAction action,
                       bool enabled = true) {
  return CaptureRuleDraft::make(std::move(protocol), std::move(match), std::move(value), action, enabled);
}

QString invalidLine(int line, std::string_view reasonKey) {
  return QString::fromStdString(ManagerError::invalidCaptureRule(line, localized(reasonKey)).localizedDescription());
}

class NimbraAppModelRulesTest : public ::testing::Test {
 protected:
  UserDefaults& defaults() { return UserDefaults::standard(); }
  std::optional<std::string> storedText() { return defaults().stringValue(TunnelManager::kCaptureRuleTextKey); }

  AppModelTestEnvironment environment;
  std::unique_ptr<NimbraAppModel> model = environment.makeModel();
};

TEST_F(NimbraAppModelRulesTest, SavingStoresTheEnabledRulesAsTextAndEveryDraftAsJson) {
  const std::vector<CaptureRuleDraft> drafts = {
      draft("tcp", "domain", "api.example.com", CaptureAction::full),
      draft("tcp", "suffix", "cdn.example", CaptureAction::none, false),
      draft("any", "all", "", CaptureAction::metadata),
  };
  model->setDefaultCaptureAction(CaptureAction::none);
  ASSERT_TRUE(model->saveRules(drafts));
  EXPECT_EQ(storedText(), "tcp domain api.example.com full\nany all * metadata");
  EXPECT_EQ(model->rules(), drafts);
  EXPECT_EQ(loadRuleDrafts(), drafts) << "the empty value stays empty in the stored drafts";
  EXPECT_EQ(defaults().stringValue(TunnelManager::kDefaultCaptureActionKey), "none");

  ASSERT_TRUE(model->saveRules({draft("tcp", "domain", "x.example", CaptureAction::full, false)}));
  EXPECT_EQ(storedText(), "") << "no enabled draft stores the empty text";
  EXPECT_EQ(model->rules().size(), 1u);
}

TEST_F(NimbraAppModelRulesTest, AnInvalidListChangesNothingAndNamesItsPositionAmongTheEnabledRules) {
  const std::vector<CaptureRuleDraft> good = {draft("tcp", "domain", "ok.example", CaptureAction::full)};
  ASSERT_TRUE(model->saveRules(good));

  struct Case {
    const char* name;
    std::vector<CaptureRuleDraft> drafts;
    QString message;
  };
  const Case cases[] = {
      {"bad protocol after a disabled bad rule",
       {draft("udp", "domain", "a.example", CaptureAction::full, false), draft("tcp", "all", "*", CaptureAction::full),
        draft("udp", "domain", "b.example", CaptureAction::full)},
       invalidLine(2, "本地代理协议仅支持 any/tcp")},
      {"a value holding a second rule line",
       {draft("tcp", "domain", "a.example full\ntcp domain b.example", CaptureAction::full)},
       invalidLine(1, captureRuleFormatReasonKey())},
      {"a value holding a line break after a valid rule",
       {draft("tcp", "all", "*", CaptureAction::full), draft("tcp", "domain", "a.example none\r\n#", CaptureAction::full)},
       invalidLine(2, captureRuleFormatReasonKey())},
      {"a protocol that makes the line a comment",
       {draft("#tcp", "domain", "a.example", CaptureAction::full)},
       invalidLine(1, captureRuleFormatReasonKey())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setAlertMessage(std::nullopt);
    const RuleSaveOutcome outcome = model->saveRules(c.drafts);
    EXPECT_EQ(outcome.kind, RuleSaveOutcome::Kind::invalid);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(model->alertMessage(), c.message);
    EXPECT_EQ(model->rules(), good);
    EXPECT_EQ(storedText(), "tcp domain ok.example full");
    EXPECT_EQ(loadRuleDrafts(), good);
  }
}

TEST_F(NimbraAppModelRulesTest, ImportKeepsEveryLineTheParserAccepts) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::array<std::string, 4>> drafts;  // protocol, match, value, action
  };
  const Case cases[] = {
      {"capitals kept as written", "TCP DOMAIN Example.COM full", {{"TCP", "DOMAIN", "Example.COM", "full"}}},
      {"action in capitals", "tcp domain example.com FULL", {{"tcp", "domain", "example.com", "full"}}},
      {"tabs and runs of spaces", "\ttcp  \t suffix   example.org\tMetaData  ", {{"tcp", "suffix", "example.org", "metadata"}}},
      {"CR LF lines, comments and blanks",
       "# rules\r\ntcp domain a.example full\r\n\r\nany all * none\r\n",
       {{"tcp", "domain", "a.example", "full"}, {"any", "all", "*", "none"}}},
      {"lone CR and the other line ends", "tcp domain a.example full\rtcp domain b.example none\u2028any all * metadata",
       {{"tcp", "domain", "a.example", "full"}, {"tcp", "domain", "b.example", "none"}, {"any", "all", "*", "metadata"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RuleSaveOutcome outcome = model->importRules(c.text);
    ASSERT_TRUE(outcome) << outcome.message.toStdString();
    ASSERT_EQ(model->rules().size(), c.drafts.size());
    for (std::size_t i = 0; i < c.drafts.size(); ++i) {
      const auto& d = model->rules()[i];
      EXPECT_EQ(d.transportProtocol, c.drafts[i][0]);
      EXPECT_EQ(d.matchType, c.drafts[i][1]);
      EXPECT_EQ(d.value, c.drafts[i][2]);
      EXPECT_EQ(to_string(d.action), c.drafts[i][3]);
      EXPECT_TRUE(d.isEnabled);
    }
    EXPECT_EQ(parseCaptureRules(*storedText()).rules.size(), c.drafts.size());
  }
}

TEST_F(NimbraAppModelRulesTest, ImportRefusalsLeaveTheRulesAsTheyWere) {
  const std::vector<CaptureRuleDraft> kept = {draft("tcp", "domain", "keep.example", CaptureAction::none)};
  ASSERT_TRUE(model->saveRules(kept));
  using Kind = RuleSaveOutcome::Kind;
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
    QString message;
  };
  const Case cases[] = {
      {"five tokens", "tcp domain a.example full extra", Kind::invalid, invalidLine(1, captureRuleFormatReasonKey())},
      {"second line invalid, CR LF counted once", "tcp domain a.example full\r\nudp domain b.example full", Kind::invalid,
       invalidLine(2, "本地代理协议仅支持 any/tcp")},
      {"only comments", "# nothing here\n\n   # still nothing", Kind::nothingToSave,
       qt::localized("文件中没有可识别的抓包规则。")},
      {"empty", "", Kind::nothingToSave, qt::localized("文件中没有可识别的抓包规则。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setAlertMessage(std::nullopt);
    const RuleSaveOutcome outcome = model->importRules(c.text);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.message, c.message);
    // The caller says it; the model's notice stays as it was.
    EXPECT_EQ(model->alertMessage(), std::nullopt);
    EXPECT_EQ(model->rules(), kept);
    EXPECT_EQ(storedText(), "tcp domain keep.example none");
  }
}

// Rules the settings file does not take are not saved: the next launch would not have them, and
// the engine reads the stored text at the next capture start.
TEST_F(NimbraAppModelRulesTest, RulesTheSettingsFileDoesNotTakeAreNotStoredAndChangeNothing) {
  const std::vector<CaptureRuleDraft> kept = {draft("tcp", "domain", "keep.example", CaptureAction::none)};
  ASSERT_TRUE(model->saveRules(kept));
  test::UnwritableStandardSettings unwritable;
  // The message names the file, the user's own folder as "~" so that it fits the page's toast.
  const QByteArray home = qgetenv("HOME");
  const auto configFolder = defaults().filePath().parent_path().parent_path();
  qputenv("HOME", QByteArray::fromStdString(configFolder.parent_path().string()));
  const QString message = qt::localizedFormat("无法写入设置文件“%1$@”（%2$@），规则没有保存。",
                                              "~/" + configFolder.filename().string() + "/nimbra-zorve/defaults.json",
                                              unwritable.reason());

  model->setDefaultCaptureAction(CaptureAction::metadata);
  const RuleSaveOutcome saved = model->saveRules({draft("tcp", "domain", "new.example", CaptureAction::full)});
  EXPECT_EQ(saved.kind, RuleSaveOutcome::Kind::notStored);
  EXPECT_EQ(saved.message, message);
  EXPECT_EQ(model->alertMessage(), message);

  model->setAlertMessage(std::nullopt);
  const RuleSaveOutcome imported = model->importRules("tcp all * metadata");
  EXPECT_EQ(imported.kind, RuleSaveOutcome::Kind::notStored);
  EXPECT_EQ(imported.message, message);
  EXPECT_EQ(model->alertMessage(), std::nullopt) << "the import's caller says it";

  EXPECT_EQ(model->rules(), kept);
  EXPECT_EQ(storedText(), "tcp domain keep.example none");
  EXPECT_EQ(loadRuleDrafts(), kept);
  EXPECT_EQ(defaults().stringValue(TunnelManager::kDefaultCaptureActionKey), "full");
  qputenv("HOME", home);
}

TEST_F(NimbraAppModelRulesTest, ImportingTheSameTextTwiceGivesFreshIdentities) {
  ASSERT_TRUE(model->importRules("tcp all * full\nany all * none"));
  const auto first = model->rules();
  ASSERT_TRUE(model->importRules("tcp all * full\nany all * none"));
  std::set<std::string> ids;
  for (const auto& d : first) ids.insert(d.id);
  for (const auto& d : model->rules()) ids.insert(d.id);
  EXPECT_EQ(ids.size(), 4u);
}

TEST_F(NimbraAppModelRulesTest, TheModelLoadsStoredDraftsElseTheStoredRuleText) {
  struct Case {
    const char* name;
    std::function<void(UserDefaults&)> store;
    std::size_t rules;
  };
  const std::string emptyList = "[]";
  const std::string damaged = R"([{"id":"not a uuid"}])";
  const Case cases[] = {
      {"nothing stored", [](auto&) {}, 0},
      {"rule text only", [](auto& d) { d.set(TunnelManager::kCaptureRuleTextKey, std::string("tcp all * full\n# c\nany all * none")); }, 2},
      {"an empty stored list wins over the text",
       [&](auto& d) {
         d.set(TunnelManager::kCaptureRuleTextKey, std::string("tcp all * full"));
         d.set(NimbraAppModel::kCaptureRuleDraftsKey, DefaultsData(emptyList.begin(), emptyList.end()));
       },
       0},
      {"damaged drafts fall back to the text",
       [&](auto& d) {
         d.set(TunnelManager::kCaptureRuleTextKey, std::string("tcp all * full"));
         d.set(NimbraAppModel::kCaptureRuleDraftsKey, DefaultsData(damaged.begin(), damaged.end()));
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestEnvironment::resetStandardSettings();
    c.store(defaults());
    EXPECT_EQ(environment.makeModel()->rules().size(), c.rules);
  }
}

TEST(RuleDraftFromLine, ReadsFourTokensAndAnActionInAnyCase) {
  EXPECT_FALSE(ruleDraftFromLine("   "));
  EXPECT_FALSE(ruleDraftFromLine("# tcp all * full"));
  EXPECT_FALSE(ruleDraftFromLine("tcp all *"));
  EXPECT_FALSE(ruleDraftFromLine("tcp all * keep"));
  const auto draft = ruleDraftFromLine("\u3000tcp\u00a0all * NONE\u2029");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->action, CaptureAction::none);
  EXPECT_EQ(draft->value, "*");
  EXPECT_EQ(splitOnWhitespace(" a\u2003b\tc "), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace nimbra
