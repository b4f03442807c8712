#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSignalSpy>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/TunnelManager.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/HeldSettingsWrites.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra {
namespace {

using test::AppModelTestEnvironment;

class NimbraAppModelSettingsTest : public ::testing::Test {
 protected:
  UserDefaults& defaults() { return UserDefaults::standard(); }
  // The notice the window shows once the settings writes asked for so far are over (they are once
  // a later write's end is heard), taken down again; none when there is none.
  std::optional<std::string> noticeOnceTheWritesAreOver(NimbraAppModel& model) {
    std::atomic<bool> writesOver = false;
    { UserDefaults::WriteBatch after(defaults(), [&](bool) { writesOver = true; }); }
    EXPECT_TRUE(environment.pumpUntil([&] { return writesOver.load(); }));
    environment.pump();
    std::optional<std::string> notice;
    if (model.alertMessage()) notice = model.alertMessage()->toStdString();
    model.setAlertMessage(std::nullopt);
    return notice;
  }
  AppModelTestEnvironment environment;
};

TEST_F(NimbraAppModelSettingsTest, NothingStoredGivesTheDefaults) {
  const auto model = environment.makeModel();
  EXPECT_EQ(model->selectedSection(), NimbraSection::capture);
  EXPECT_EQ(model->status(), TunnelManager::Status::disconnected);
  EXPECT_FALSE(model->enableMITM());
  EXPECT_TRUE(model->enableMacOSProxy());
  EXPECT_TRUE(model->rotateCaptureFiles());
  EXPECT_FALSE(model->headerOnlyCapture());
  EXPECT_FALSE(model->redactDecryptedPayloads());
  EXPECT_EQ(model->jsonlLimitMB(), 50);
  EXPECT_EQ(model->appearance(), AppAppearance::system);
  EXPECT_EQ(model->interfaceLanguage(), AppInterfaceLanguage::simplifiedChinese);
  EXPECT_EQ(model->appliedInterfaceLanguage(), AppInterfaceLanguage::simplifiedChinese);
  EXPECT_TRUE(model->menuBarStatus());
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::full);
  EXPECT_TRUE(model->rules().empty());
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::unchecked());
  EXPECT_EQ(model->retainedCaptureStatistics(), RetainedCaptureStatistics{});
}

TEST_F(NimbraAppModelSettingsTest, StoredValuesAreReadWithTheirFallbacks) {
  struct Case {
    const char* name;
    std::function<void(UserDefaults&)> store;
    std::function<void(const NimbraAppModel&)> check;
  };
  const std::vector<Case> cases = {
      {"limit 0 shows 50", [](auto& d) { d.set(TunnelManager::kJsonlLimitKey, std::int64_t{0}); },
       [](const auto& m) { EXPECT_EQ(m.jsonlLimitMB(), 50); }},
      {"negative limit shows 50", [](auto& d) { d.set(TunnelManager::kJsonlLimitKey, std::int64_t{-7}); },
       [](const auto& m) { EXPECT_EQ(m.jsonlLimitMB(), 50); }},
      {"limit 10000 shows as stored", [](auto& d) { d.set(TunnelManager::kJsonlLimitKey, std::int64_t{10000}); },
       [](const auto& m) { EXPECT_EQ(m.jsonlLimitMB(), 10000); }},
      {"appearance in another case is system", [](auto& d) { d.set(NimbraAppModel::kAppearanceKey, std::string("Dark")); },
       [](const auto& m) { EXPECT_EQ(m.appearance(), AppAppearance::system); }},
      {"dark appearance", [](auto& d) { d.set(NimbraAppModel::kAppearanceKey, std::string("dark")); },
       [](const auto& m) { EXPECT_EQ(m.appearance(), AppAppearance::dark); }},
      {"unknown language is Simplified Chinese",
       [](auto& d) { d.set(kInterfaceLanguageDefaultsKey, std::string("fr")); },
       [](const auto& m) {
         EXPECT_EQ(m.interfaceLanguage(), AppInterfaceLanguage::simplifiedChinese);
         EXPECT_EQ(m.appliedInterfaceLanguage(), AppInterfaceLanguage::simplifiedChinese);
       }},
      {"Japanese", [](auto& d) { d.set(kInterfaceLanguageDefaultsKey, std::string("ja")); },
       [](const auto& m) {
         EXPECT_EQ(m.interfaceLanguage(), AppInterfaceLanguage::japanese);
         EXPECT_EQ(m.appliedInterfaceLanguage(), AppInterfaceLanguage::japanese);
       }},
      {"tray text \"no\" shows the item", [](auto& d) { d.set(NimbraAppModel::kMenuBarStatusKey, std::string("no")); },
       [](const auto& m) { EXPECT_TRUE(m.menuBarStatus()); }},
      {"tray number 0 hides the item", [](auto& d) { d.set(NimbraAppModel::kMenuBarStatusKey, std::int64_t{0}); },
       [](const auto& m) { EXPECT_FALSE(m.menuBarStatus()); }},
      {"tray flag false hides the item", [](auto& d) { d.set(NimbraAppModel::kMenuBarStatusKey, false); },
       [](const auto& m) { EXPECT_FALSE(m.menuBarStatus()); }},
      {"stored lists and flags",
       [](auto& d) {
         d.set(TunnelManager::kMITMAllowlistKey, std::vector<std::string>{"a.example", "b.example"});
         d.set(TunnelManager::kMITMBypassListKey, std::vector<std::string>{"bank.example"});
         d.set(TunnelManager::kEnableMITMKey, true);
         d.set(TunnelManager::kRotateCaptureFilesKey, false);
         d.set(TunnelManager::kHeaderOnlyCaptureKey, true);
         d.set(TunnelManager::kDefaultCaptureActionKey, std::string("metadata"));
       },
       [](const auto& m) {
         EXPECT_EQ(m.mitmAllowlist(), (QStringList{"a.example", "b.example"}));
         EXPECT_EQ(m.mitmBypassList(), QStringList{"bank.example"});
         EXPECT_TRUE(m.enableMITM());
         EXPECT_FALSE(m.rotateCaptureFiles());
         EXPECT_TRUE(m.headerOnlyCapture());
         EXPECT_EQ(m.defaultCaptureAction(), CaptureAction::metadata);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestEnvironment::resetStandardSettings();
    c.store(defaults());
    const auto model = environment.makeModel();
    c.check(*model);
  }
}

TEST_F(NimbraAppModelSettingsTest, TheStoreEditionNeverTurnsTheDesktopProxyOn) {
  environment.tunnel->canModify = false;
  defaults().set(TunnelManager::kEnableDesktopProxyKey, true);
  const auto model = environment.makeModel();
  EXPECT_FALSE(model->enableMacOSProxy());
  model->setEnableMacOSProxy(true);
  model->saveCaptureSettings();
  EXPECT_EQ(defaults().boolValue(TunnelManager::kEnableDesktopProxyKey), false);
  model->restoreDefaultSettings();
  EXPECT_FALSE(model->enableMacOSProxy());
}

TEST_F(NimbraAppModelSettingsTest, SavingClampsTheLimitButLeavesThePublishedValue) {
  defaults().set(TunnelManager::kJsonlLimitKey, std::int64_t{10000});
  const auto model = environment.makeModel();
  model->saveCaptureSettings();
  EXPECT_EQ(defaults().integerValue(TunnelManager::kJsonlLimitKey), 4096);
  EXPECT_EQ(model->jsonlLimitMB(), 10000);
  model->setJsonlLimitMB(0);
  model->saveCaptureSettings();
  EXPECT_EQ(defaults().integerValue(TunnelManager::kJsonlLimitKey), 1);
}

TEST_F(NimbraAppModelSettingsTest, EditsReachTheStoreOnlyWhenSaved) {
  const auto model = environment.makeModel();
  model->setEnableMITM(true);
  model->setMitmAllowlist({"api.example"});
  model->setDefaultCaptureAction(CaptureAction::none);
  EXPECT_FALSE(defaults().contains(TunnelManager::kEnableMITMKey));
  model->saveCaptureSettings();
  EXPECT_EQ(defaults().boolValue(TunnelManager::kEnableMITMKey), true);
  EXPECT_EQ(defaults().stringListValue(TunnelManager::kMITMAllowlistKey), std::vector<std::string>{"api.example"});
  EXPECT_EQ(defaults().stringValue(TunnelManager::kDefaultCaptureActionKey), "none");
  EXPECT_EQ(defaults().boolValue(TunnelManager::kRotateCaptureFilesKey), true);
  EXPECT_FALSE(defaults().contains(NimbraAppModel::kAppearanceKey)) << "the appearance waits for apply";
}

TEST_F(NimbraAppModelSettingsTest, ApplyStoresAppearanceLanguageAndTrayAndAnnouncesThem) {
  const auto model = environment.makeModel();
  QSignalSpy applied(model.get(), &NimbraAppModel::appearanceApplied);
  QSignalSpy language(model.get(), &NimbraAppModel::appliedInterfaceLanguageChanged);
  model->setAppearance(AppAppearance::dark);
  model->setInterfaceLanguage(AppInterfaceLanguage::english);
  model->setMenuBarStatus(false);
  EXPECT_EQ(model->appliedInterfaceLanguage(), AppInterfaceLanguage::simplifiedChinese);
  model->applySettings();
  EXPECT_EQ(defaults().stringValue(NimbraAppModel::kAppearanceKey), "dark");
  EXPECT_EQ(currentInterfaceLanguageCode(), "en");
  EXPECT_EQ(model->appliedInterfaceLanguage(), AppInterfaceLanguage::english);
  EXPECT_EQ(defaults().boolValue(NimbraAppModel::kMenuBarStatusKey), false);
  ASSERT_EQ(applied.count(), 1);
  EXPECT_EQ(applied[0][0].value<AppAppearance>(), AppAppearance::dark);
  EXPECT_EQ(language.count(), 1);
}

TEST_F(NimbraAppModelSettingsTest, RestoringDefaultsKeepsHostListsRulesAndStatistics) {
  defaults().set(TunnelManager::kMITMAllowlistKey, std::vector<std::string>{"keep.example"});
  defaults().set(TunnelManager::kMITMBypassListKey, std::vector<std::string>{"bank.example"});
  defaults().set(TunnelManager::kCaptureRuleTextKey, std::string("tcp domain example.com none"));
  defaults().set(TunnelManager::kEnableMITMKey, true);
  defaults().set(TunnelManager::kJsonlLimitKey, std::int64_t{300});
  defaults().set(NimbraAppModel::kAppearanceKey, std::string("light"));
  const auto model = environment.makeModel();
  ASSERT_EQ(model->rules().size(), 1u);
  model->restoreDefaultSettings();
  EXPECT_EQ(model->mitmAllowlist(), QStringList{"keep.example"});
  EXPECT_EQ(model->mitmBypassList(), QStringList{"bank.example"});
  EXPECT_EQ(model->rules().size(), 1u);
  EXPECT_FALSE(model->enableMITM());
  EXPECT_EQ(model->jsonlLimitMB(), 50);
  EXPECT_EQ(defaults().integerValue(TunnelManager::kJsonlLimitKey), 50);
  EXPECT_EQ(defaults().stringValue(NimbraAppModel::kAppearanceKey), "system");
  EXPECT_EQ(defaults().stringListValue(TunnelManager::kMITMAllowlistKey), std::vector<std::string>{"keep.example"});
  EXPECT_EQ(defaults().stringValue(TunnelManager::kCaptureRuleTextKey), "tcp domain example.com none");
}

TEST_F(NimbraAppModelSettingsTest, SavingTakesEffectAtOnceAndWritesTheFileOnceOffTheMainThread) {
  const auto model = environment.makeModel();
  ASSERT_TRUE(model->saveRules({CaptureRuleDraft::make("tcp", "domain", "api.example", CaptureAction::none)}));
  ASSERT_TRUE(defaults().flush());
  const auto mainThread = std::this_thread::get_id();
  std::atomic<int> writes = 0;
  std::atomic<bool> writtenOnMainThread = false;
  defaults().setBeforeReplaceHookForTesting([&] {
    ++writes;
    if (std::this_thread::get_id() == mainThread) writtenOnMainThread = true;
    return true;
  });
  const struct {
    const char* what;
    std::function<void()> act;
    std::function<void()> check;
  } cases[] = {
      {"apply",
       [&] {
         model->setAppearance(AppAppearance::dark);
         model->setMenuBarStatus(false);
         model->setJsonlLimitMB(300);
         model->setMitmBypassList({"bank.example"});
         model->applySettings();
       },
       [&] {
         EXPECT_EQ(defaults().stringValue(NimbraAppModel::kAppearanceKey), "dark");
         EXPECT_EQ(defaults().boolValue(NimbraAppModel::kMenuBarStatusKey), false);
         EXPECT_EQ(defaults().integerValue(TunnelManager::kJsonlLimitKey), 300);
       }},
      {"restore defaults", [&] { model->restoreDefaultSettings(); },
       [&] { EXPECT_EQ(defaults().stringValue(NimbraAppModel::kAppearanceKey), "system"); }},
      {"capture start",
       [&] {
         model->setHeaderOnlyCapture(true);
         model->toggleCapture();
       },
       [&] {
         EXPECT_EQ(defaults().boolValue(TunnelManager::kHeaderOnlyCaptureKey), true);
         EXPECT_EQ(defaults().stringValue(TunnelManager::kCaptureRuleTextKey), "tcp domain api.example none");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writes = 0;
    c.act();
    c.check();  // in effect before anything reached the disk
    ASSERT_TRUE(environment.pumpUntil([&] { return writes > 0; }));
    EXPECT_TRUE(defaults().flush());
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(writtenOnMainThread);
    // The file reads as what is in effect: it holds each value, or lacks a key whose value is the
    // one the program takes without it (never written, so a file laid out by hand stays as it is).
    UserDefaults file(defaults().filePath());
    for (const auto& key : {NimbraAppModel::kAppearanceKey, TunnelManager::kJsonlLimitKey, TunnelManager::kCaptureRuleTextKey}) {
      EXPECT_EQ(file.value(key), defaults().value(key)) << key;
    }
    EXPECT_EQ(file.boolValue(TunnelManager::kHeaderOnlyCaptureKey).value_or(false),
              defaults().boolValue(TunnelManager::kHeaderOnlyCaptureKey));
  }
  defaults().setBeforeReplaceHookForTesting({});
}

TEST_F(NimbraAppModelSettingsTest, SettingsTheFileDoesNotTakeAreInEffectAndTheNoticeSaysTheyWereNotStored) {
  const auto model = environment.makeModel();
  const struct {
    const char* what;
    std::function<void()> act;
    std::function<void()> check;
  } cases[] = {
      {"apply",
       [&] {
         model->setAppearance(AppAppearance::dark);
         model->applySettings();
       },
       [&] { EXPECT_EQ(defaults().stringValue(NimbraAppModel::kAppearanceKey), "dark"); }},
      {"capture settings",
       [&] {
         model->setRedactDecryptedPayloads(true);
         model->saveCaptureSettings();
       },
       [&] { EXPECT_EQ(defaults().boolValue(TunnelManager::kRedactDecryptedPayloadsKey), true); }},
      {"capture start",
       [&] {
         model->setHeaderOnlyCapture(true);
         model->toggleCapture();
       },
       [&] { EXPECT_EQ(defaults().boolValue(TunnelManager::kHeaderOnlyCaptureKey), true); }},
  };
  {
    test::UnwritableStandardSettings unwritable;
    const QString notice = qt::localizedFormat(
        "刚才的设置已生效，但没有写入设置文件“%1$@”（%2$@），下次启动时可能丢失。请检查这个文件和它所在的文件夹能否写入，然后再试一次。",
        defaults().filePath().string(), unwritable.reason());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      model->setAlertMessage(std::nullopt);
      c.act();
      c.check();
      ASSERT_TRUE(environment.pumpUntil([&] { return model->alertMessage().has_value(); }));
      EXPECT_EQ(model->alertMessage(), notice);
    }
  }
  model->setAlertMessage(std::nullopt);
  model->applySettings();
  EXPECT_TRUE(defaults().flush());
  environment.pump();
  EXPECT_FALSE(model->alertMessage()) << "a write that succeeds says nothing";
}

std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(NimbraAppModelSettingsTest, ASettingsFileThatCannotBeReadIsKeptAndTheWindowSaysSoOnce) {
  const std::string readable = "{\"Nimbra.localProxyPort\": 45123, \"Nimbra.legalConsent.acceptedVersion\": \"v1\"}\n";
  const struct {
    const char* what;
    std::optional<std::string> bytes;  // none: no file, the first start
    std::filesystem::perms permissions;
    const char* reason;  // the notice's clause; none: no notice
    bool kept;           // a copy beside it; else the file itself stays
  } cases[] = {
      {"cut short",
       std::string(R"({"Nimbra.localProxyPort": 45123, "Nimbra.captureRuleText": "HTTP host example.com full\n",)"),
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, "第 1 行有语法错误，或者文件不完整", true},
      {"not an object", std::string("[{\"Nimbra.localProxyPort\": 45123}]"),
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, "内容不是 JSON 对象", true},
      {"not UTF-8", std::string("{\"Nimbra.localProxyPort\": 45123,\n \"Nimbra.mitmAllowlist\": [\"caf\xE9.example\"]}"),
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, "第 2 行有不是 UTF-8 的字节", true},
      {"no permission to read", readable, std::filesystem::perms::owner_write, "没有读取它的权限", false},
      {"missing", std::nullopt, std::filesystem::perms::none, nullptr, false},
  };
  const auto settings = defaults().filePath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppModelTestEnvironment::resetStandardSettings();
    std::filesystem::create_directories(settings.parent_path());
    for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path())) std::filesystem::remove(entry);
    if (c.bytes) {
      std::ofstream(settings, std::ios::binary) << *c.bytes;
      std::filesystem::permissions(settings, c.permissions);
    }
    std::optional<QString> atStart;
    std::optional<QString> afterTheChange;
    {
      testing::AsOrdinaryUser user({settings.parent_path(), environment.statisticsFolder.path()});
      // The program starts: the store reads its file, then the window builds the model.
      defaults().reload();
      auto model = environment.makeModel();
      atStart = model->alertMessage();
      model->setAlertMessage(std::nullopt);
      // A setting changed, its write awaited, and the quit.
      bool written = false;
      bool answered = false;
      model->setHeaderOnlyCapture(true);
      model->saveCaptureSettings([&](bool outcome) {
        written = outcome;
        answered = true;
      });
      ASSERT_TRUE(environment.pumpUntil([&] { return answered; }));
      EXPECT_EQ(written, c.kept || !c.bytes);
      afterTheChange = model->alertMessage();
      model.reset();
    }
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path()))
      if (entry.path().filename().string().starts_with("defaults.json.unreadable-")) copies.push_back(entry.path());

    if (!c.bytes) {
      EXPECT_FALSE(atStart) << "the first start says nothing";
      EXPECT_FALSE(afterTheChange);
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(UserDefaults(settings).boolValue(TunnelManager::kHeaderOnlyCaptureKey), true);
      continue;
    }
    if (c.kept) {
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(bytesOf(copies.front()), *c.bytes) << "the user's bytes, kept beside the new file";
      EXPECT_EQ(atStart, qt::localizedFormat("设置文件“%1$@”无法读取（%2$@），所以这次以默认设置启动。原来的内容已原样保存在同一文件夹的“%3$@”中，没有丢失："
                                             "把它改好，退出 Nimbra Zorve 后再把它改回原名，就能用回原来的设置。",
                                             settings.string(), qt::localized(c.reason), copies.front().filename().string()));
      EXPECT_FALSE(afterTheChange) << "said once: the writes that follow succeed";
      EXPECT_EQ(UserDefaults(settings).boolValue(TunnelManager::kHeaderOnlyCaptureKey), true);
    } else {
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(bytesOf(settings), *c.bytes) << "the file is left as it was";
      EXPECT_EQ(atStart, qt::localizedFormat("设置文件“%1$@”无法读取（%2$@），所以这次以默认设置启动。在它修好之前，Nimbra Zorve 不会改动这个文件；这期间改的设置会在它能读取后写入，如果在那之前退出 Nimbra Zorve，这些更改就会丢失。",
                                             settings.string(), qt::localized(c.reason)));
      EXPECT_EQ(afterTheChange,
                qt::localizedFormat("刚才的设置已生效，但设置文件“%@”现在无法读取，Nimbra Zorve 在它修好之前不会改动它，所以还没有写入。"
                                    "在 Nimbra Zorve 运行时把它修好，这些设置就会在下次保存或退出时写入。",
                                    settings.string()))
          << "a change that is not written is said so, and why: the file cannot be read";
    }
  }
  AppModelTestEnvironment::resetStandardSettings();
}

// The settings file as a user keeps it, met on every path: unreadable at the start and mended
// while the window runs, with bytes after its object, damaged by hand during the run, kept as a
// link with other dotfiles. The page applies every value it shows after one switch is flipped; only
// that switch may change what the user wrote, and every kept copy is named once.
TEST_F(NimbraAppModelSettingsTest, WhatTheUserWroteSurvivesEveryPathOfTheSettingsFile) {
  const std::string kUsersOwn = R"({
  "Nimbra.appearance": "dark",
  "Nimbra.headerOnlyCapture": true,
  "Nimbra.jsonlLimitMB": 77,
  "Nimbra.mitmAllowlist": ["a.example"],
  "Nimbra.rotateCaptureFiles": false,
  "Nimbra.interfaceLanguage": "en",
  "Nimbra.localProxyPort": 45123,
  "Nimbra.legalConsent.acceptedVersion": "v1",
  "my.notes": "keep me"
}
)";
  const std::string kNulAndMore = std::string(R"({"Nimbra.localProxyPort": 45123})") + '\0' + R"({"my.notes":"keep me"})";
  enum class Disk { file, link, danglingLink };
  enum class Notice { none, atStartLeftAlone, atStartKept, duringRun };
  const struct {
    const char* what;
    std::string bytes;
    std::filesystem::perms permissions;
    Disk disk;
    std::optional<std::string> handEditDuringRun;
    Notice notice;
    const char* reason;  // a clause of the notice, its "%@" the line
    std::map<std::string, std::optional<DefaultsValue>> after;  // none: absent
  } cases[] = {
      {"mended while running", kUsersOwn, std::filesystem::perms::none, Disk::file, std::nullopt,
       Notice::atStartLeftAlone, "没有读取它的权限",
       {{"Nimbra.appearance", std::string("dark")},
        {"Nimbra.headerOnlyCapture", true},
        {"Nimbra.jsonlLimitMB", std::int64_t{77}},
        {"Nimbra.mitmAllowlist", std::vector<std::string>{"a.example"}},
        {"Nimbra.rotateCaptureFiles", false},
        {"Nimbra.interfaceLanguage", std::string("en")},
        {"Nimbra.localProxyPort", std::int64_t{45123}},
        {"my.notes", std::string("keep me")},
        {"Nimbra.menuBarStatus", false}}},
      {"a NUL byte and more after the object", kNulAndMore,
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, Disk::file, std::nullopt,
       Notice::atStartKept, "第 %@ 行有语法错误，或者文件不完整",
       {{"Nimbra.localProxyPort", std::nullopt}, {"Nimbra.menuBarStatus", false}}},
      {"damaged by hand during the run", kUsersOwn,
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, Disk::file, kNulAndMore,
       Notice::duringRun, "第 %@ 行有语法错误，或者文件不完整",
       {{"Nimbra.appearance", std::string("dark")}, {"Nimbra.localProxyPort", std::int64_t{45123}},
        {"my.notes", std::string("keep me")}, {"Nimbra.menuBarStatus", false}}},
      {"a symbolic link", kUsersOwn, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
       Disk::link, std::nullopt, Notice::none, nullptr,
       {{"Nimbra.appearance", std::string("dark")}, {"my.notes", std::string("keep me")},
        {"Nimbra.menuBarStatus", false}}},
      {"a link to a file not made yet in its folder", "", std::filesystem::perms::none, Disk::danglingLink, std::nullopt,
       Notice::none, nullptr, {{"Nimbra.appearance", std::string("system")}, {"Nimbra.menuBarStatus", false}}},
  };
  const auto settings = defaults().filePath();
  const QString shownPath = QString::fromStdString(settings.string());
  const std::string keptPrefix = settings.filename().string() + ".unreadable-";
  const auto keptCopies = [&] {
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path()))
      if (entry.path().filename().string().starts_with(keptPrefix)) copies.push_back(entry.path());
    return copies;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppModelTestEnvironment::resetStandardSettings();
    std::filesystem::create_directories(settings.parent_path());
    for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path())) std::filesystem::remove(entry);
    testing::TemporaryFolder dotfiles;
    const auto target = dotfiles / "nimbra.json";
    if (c.disk == Disk::file) {
      std::ofstream(settings, std::ios::binary) << c.bytes;
      std::filesystem::permissions(settings, c.permissions);
    }
    if (c.disk == Disk::link) std::ofstream(target, std::ios::binary) << c.bytes;
    if (c.disk != Disk::file) std::filesystem::create_symlink(target, settings);

    std::optional<QString> atStart;
    std::vector<std::string> laterNotices;
    {
      testing::AsOrdinaryUser user({settings.parent_path(), dotfiles.path(), environment.statisticsFolder.path()});
      defaults().reload();  // the program starts
      auto model = environment.makeModel();
      atStart = model->alertMessage();
      model->setAlertMessage(std::nullopt);
      if (c.handEditDuringRun) std::ofstream(settings, std::ios::binary | std::ios::trunc) << *c.handEditDuringRun;
      // The settings page: one switch flipped, applied; then applied again unchanged.
      model->setMenuBarStatus(false);
      for (int apply = 0; apply < 2; ++apply) {
        model->applySettings();
        if (auto notice = noticeOnceTheWritesAreOver(*model)) laterNotices.push_back(std::move(*notice));
      }
      if (c.disk == Disk::file && c.permissions == std::filesystem::perms::none)
        std::filesystem::permissions(settings, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      model.reset();  // quit
    }

    const auto copies = keptCopies();
    const bool kept = c.notice == Notice::atStartKept || c.notice == Notice::duringRun;
    EXPECT_EQ(copies.size(), kept ? 1u : 0u);
    if (copies.size() != (kept ? 1u : 0u)) continue;
    if (kept) {
      EXPECT_EQ(bytesOf(copies.front()), c.handEditDuringRun.value_or(c.bytes)) << "kept byte for byte";
    }
    const QString copyName = kept ? QString::fromStdString(copies.front().filename().string()) : QString();
    // In the language the run ended in: the user's own file may choose one.
    const std::string reason = c.reason ? localizedFormat(c.reason, 1) : std::string();
    switch (c.notice) {
      case Notice::none:
        EXPECT_FALSE(atStart);
        EXPECT_TRUE(laterNotices.empty());
        break;
      case Notice::atStartLeftAlone:
        EXPECT_EQ(atStart, qt::localizedFormat("设置文件“%1$@”无法读取（%2$@），所以这次以默认设置启动。在它修好之前，Nimbra Zorve 不会改动这个文件；这期间改的设置会在它能读取后写入，如果在那之前退出 Nimbra Zorve，这些更改就会丢失。",
                                               shownPath, QString::fromStdString(reason)));
        EXPECT_EQ(laterNotices,
                  std::vector<std::string>(2, localizedFormat("刚才的设置已生效，但设置文件“%@”现在无法读取，Nimbra Zorve 在它修好之前不会改动它，所以还没有写入。"
                                                              "在 Nimbra Zorve 运行时把它修好，这些设置就会在下次保存或退出时写入。",
                                                              shownPath)))
            << "a write that waits for the file to be readable says so, not that the file cannot be written";
        break;
      case Notice::atStartKept:
        EXPECT_EQ(atStart, qt::localizedFormat("设置文件“%1$@”无法读取（%2$@），所以这次以默认设置启动。原来的内容已原样保存在同一文件夹的“%3$@”中，没有丢失："
                                               "把它改好，退出 Nimbra Zorve 后再把它改回原名，就能用回原来的设置。",
                                               shownPath, QString::fromStdString(reason), copyName));
        EXPECT_TRUE(laterNotices.empty()) << "the copy named at the start is not named again";
        break;
      case Notice::duringRun:
        EXPECT_FALSE(atStart);
        EXPECT_EQ(laterNotices,
                  std::vector<std::string>{localizedFormat("设置文件“%1$@”无法读取（%2$@），所以重新写入了当前生效的设置。原来的内容已原样保存在同一文件夹的“%3$@”中，没有丢失："
                                                           "把它改好，退出 Nimbra Zorve 后再把它改回原名，就能用回原来的设置。",
                                                           shownPath, reason, copyName)})
            << "said once for its copy";
        break;
    }
    EXPECT_EQ(std::filesystem::is_symlink(settings), c.disk != Disk::file) << "a link stays a link, even one that led nowhere";
    const UserDefaults after(settings);
    EXPECT_FALSE(after.unreadableFile());
    for (const auto& [key, value] : c.after) EXPECT_EQ(after.value(key), value) << key;
  }
  AppModelTestEnvironment::resetStandardSettings();
}

// The settings file kept the user's own way, met through the window: in a folder linked into the
// user's dotfiles, unreadable at the start and mended while the window runs, laid out by hand,
// made read-only. What the user changed reaches the file with its last value, restoring the
// defaults included; a run that changes nothing leaves the file byte for byte; nothing gives back
// a permission the user took away.
TEST_F(NimbraAppModelSettingsTest, TheSettingsFileTakesWhatTheUserChangedWhereAndAsTheUserKeepsIt) {
  const std::string kUsersOwn = R"({
  "Nimbra.appearance": "dark",
  "Nimbra.headerOnlyCapture": true,
  "Nimbra.jsonlLimitMB": 77,
  "Nimbra.mitmAllowlist": ["a.example"],
  "Nimbra.rotateCaptureFiles": false,
  "Nimbra.enableMITM": true,
  "Nimbra.defaultCaptureAction": "metadata",
  "Nimbra.interfaceLanguage": "en",
  "Nimbra.localProxyPort": 45123,
  "my.notes": "keep me"
}
)";
  // Every key the settings page stores, laid out by hand: a byte-order mark, CR LF line ends, keys
  // in no order, an escaped character.
  const std::string kEveryKeyByHand =
      "\xEF\xBB\xBF{\r\n    \"my.notes\": \"caf\\u00e9\",\r\n    \"Nimbra.menuBarStatus\": true,\r\n"
      "    \"Nimbra.appearance\": \"dark\",\r\n    \"Nimbra.enableMITM\": false,\r\n    \"Nimbra.enableMacOSProxy\": true,\r\n"
      "    \"Nimbra.mitmAllowlist\": [],\r\n    \"Nimbra.mitmBypassList\": [\"bank.example\"],\r\n"
      "    \"Nimbra.redactDecryptedPayloads\": false,\r\n    \"Nimbra.rotateCaptureFiles\": true,\r\n"
      "    \"Nimbra.headerOnlyCapture\": false,\r\n    \"Nimbra.jsonlLimitMB\": 64,\r\n"
      "    \"Nimbra.defaultCaptureAction\": \"full\",\r\n    \"Nimbra.interfaceLanguage\": \"en\"\r\n}\r\n";
  using Values = std::map<std::string, std::optional<DefaultsValue>>;
  const Values kUsersOwnValues = {{"Nimbra.appearance", std::string("dark")},
                                  {"Nimbra.headerOnlyCapture", true},
                                  {"Nimbra.jsonlLimitMB", std::int64_t{77}},
                                  {"Nimbra.mitmAllowlist", std::vector<std::string>{"a.example"}},
                                  {"Nimbra.rotateCaptureFiles", false},
                                  {"Nimbra.enableMITM", true},
                                  {"Nimbra.defaultCaptureAction", std::string("metadata")},
                                  {"Nimbra.interfaceLanguage", std::string("en")},
                                  {"Nimbra.localProxyPort", std::int64_t{45123}},
                                  {"my.notes", std::string("keep me")}};
  const auto withChanges = [&](Values changes) {
    Values values = kUsersOwnValues;
    for (auto& [key, value] : changes) values[key] = std::move(value);
    return values;
  };
  const auto settings = defaults().filePath();
  const auto folder = settings.parent_path();
  const QString shownPath = QString::fromStdString(settings.string());
  // The notices, in the language the run ended in: the user's own file may choose one.
  const char* const cannotBeReadNow =
      "刚才的设置已生效，但设置文件“%@”现在无法读取，Nimbra Zorve 在它修好之前不会改动它，所以还没有写入。"
      "在 Nimbra Zorve 运行时把它修好，这些设置就会在下次保存或退出时写入。";
  // With the reason the write was refused, as the notice of a file that cannot be read names it.
  const char* const cannotBeWritten =
      "刚才的设置已生效，但没有写入设置文件“%1$@”（%2$@），下次启动时可能丢失。请检查这个文件和它所在的文件夹能否写入，然后再试一次。";
  const auto mend = [&] {
    std::filesystem::permissions(settings, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  };
  enum class Layout { file, linkedFolder, readOnlyFile, readOnlyFolder, unreadableFile, rootsFile };
  enum class Outcome { written, untouched, refused };
  struct Run {
    NimbraAppModel& model;
    std::function<std::vector<std::string>()> settle;  // waits for the writes, gives their notices
  };
  const struct {
    const char* what;
    Layout layout;
    std::string bytes;
    std::function<std::vector<std::string>(Run&)> act;  // the notices the user saw
    std::vector<const char*> notices;
    Outcome outcome;
    Values after;  // none: absent
    // Why the write was refused, in the notice's words; none for a notice without a reason.
    std::function<std::string()> reason = {};
  } cases[] = {
      {"a settings folder linked into the user's dotfiles", Layout::linkedFolder, kUsersOwn,
       [](Run& run) {
         run.model.setMenuBarStatus(false);
         run.model.applySettings();
         return run.settle();
       },
       {}, Outcome::written, withChanges({{"Nimbra.menuBarStatus", false}})},
      {"defaults restored while the file could not be read, then mended", Layout::unreadableFile, kUsersOwn,
       [&](Run& run) {
         run.model.restoreDefaultSettings();
         auto notices = run.settle();
         mend();
         return notices;
       },
       {cannotBeReadNow}, Outcome::written,
       withChanges({{"Nimbra.appearance", std::string("system")},
                    {"Nimbra.headerOnlyCapture", false},
                    {"Nimbra.jsonlLimitMB", std::int64_t{50}},
                    {"Nimbra.rotateCaptureFiles", true},
                    {"Nimbra.enableMITM", false},
                    {"Nimbra.defaultCaptureAction", std::string("full")},
                    {"Nimbra.interfaceLanguage", std::string("zh-Hans")},
                    {"Nimbra.menuBarStatus", true}})},
      {"the appearance set and set back while the file could not be read, then mended", Layout::unreadableFile,
       kUsersOwn,
       [&](Run& run) {
         run.model.setAppearance(AppAppearance::light);
         run.model.applySettings();
         auto notices = run.settle();
         run.model.setAppearance(AppAppearance::system);
         run.model.applySettings();
         for (auto& notice : run.settle()) notices.push_back(std::move(notice));
         mend();
         return notices;
       },
       {cannotBeReadNow, cannotBeReadNow}, Outcome::written,
       withChanges({{"Nimbra.appearance", std::string("system")}})},
      {"the appearance set back while its write is under way", Layout::unreadableFile, kUsersOwn,
       [&](Run& run) {
         mend();
         testing::HeldSettingsWrites held(UserDefaults::standard(), {true});
         run.model.setAppearance(AppAppearance::light);
         run.model.applySettings();
         EXPECT_TRUE(held.holdNext([&] {
           run.model.setAppearance(AppAppearance::system);
           run.model.applySettings();
         }));
         return run.settle();
       },
       {}, Outcome::written, withChanges({{"Nimbra.appearance", std::string("system")}})},
      {"every value applied and saved as the file has it", Layout::file, kEveryKeyByHand,
       [](Run& run) {
         run.model.setAppearance(AppAppearance::light);
         run.model.setAppearance(AppAppearance::dark);
         run.model.applySettings();
         run.model.saveCaptureSettings();
         return run.settle();
       },
       {}, Outcome::untouched, {{"Nimbra.appearance", std::string("dark")}, {"my.notes", std::string("caf\xC3\xA9")}}},
      {"a file the user made read-only", Layout::readOnlyFile, kUsersOwn,
       [](Run& run) {
         run.model.setMenuBarStatus(false);
         run.model.applySettings();
         return run.settle();
       },
       {cannotBeWritten}, Outcome::refused, kUsersOwnValues, [] { return localized("它是只读的"); }},
      {"a folder the user made read-only", Layout::readOnlyFolder, kUsersOwn,
       [](Run& run) {
         run.model.setMenuBarStatus(false);
         run.model.applySettings();
         return run.settle();
       },
       {cannotBeWritten}, Outcome::refused, kUsersOwnValues,
       [&] { return localizedFormat("“%@”是只读的", folder.string()); }},
      {"a file left root's by a run under sudo", Layout::rootsFile, kUsersOwn,
       [](Run& run) {
         run.model.setMenuBarStatus(false);
         run.model.applySettings();
         return run.settle();
       },
       {cannotBeWritten}, Outcome::refused, kUsersOwnValues,
       [] { return localizedFormat("它属于另一个用户“%@”", "root"); }},
      // Starting capture stores the capture settings, which this file lacks: they hold what the
      // file reads as without them, so nothing is lost and nothing is said.
      {"capture started over a read-only file that lacks the capture settings", Layout::readOnlyFile,
       "{\n  \"Nimbra.appearance\": \"dark\",\n  \"my.notes\": \"keep me\"\n}\n",
       [](Run& run) {
         run.model.toggleCapture();
         return run.settle();
       },
       {}, Outcome::untouched,
       {{"Nimbra.appearance", std::string("dark")}, {"my.notes", std::string("keep me")}, {"Nimbra.enableMITM", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppModelTestEnvironment::resetStandardSettings();
    testing::TemporaryFolder dotfiles;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder.parent_path());
    if (c.layout == Layout::linkedFolder) {
      std::filesystem::permissions(dotfiles.path(), static_cast<std::filesystem::perms>(0755));
      std::filesystem::create_directory_symlink(dotfiles.path(), folder);
    } else {
      std::filesystem::create_directories(folder);
    }
    std::ofstream(settings, std::ios::binary) << c.bytes;
    std::filesystem::permissions(settings, c.layout == Layout::readOnlyFile   ? static_cast<std::filesystem::perms>(0444)
                                           : c.layout == Layout::unreadableFile ? std::filesystem::perms::none
                                           : c.layout == Layout::rootsFile      ? static_cast<std::filesystem::perms>(0644)
                                                                                : static_cast<std::filesystem::perms>(0600));
    if (c.layout == Layout::readOnlyFolder) std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0500));
    const auto real = std::filesystem::canonical(folder) / settings.filename();
    struct stat before {};
    ::stat(real.c_str(), &before);
    const auto folderModeBefore = before.st_mode;
    struct stat folderBefore {};
    ::stat(real.parent_path().c_str(), &folderBefore);

    std::vector<std::string> notices;
    {
      testing::AsOrdinaryUser user({folder, dotfiles.path(), environment.statisticsFolder.path()},
                                   c.layout == Layout::rootsFile ? std::vector<std::filesystem::path>{settings}
                                                                 : std::vector<std::filesystem::path>{});
      defaults().reload();  // the program starts
      auto model = environment.makeModel();
      model->setAlertMessage(std::nullopt);
      Run run{*model, [&] {
                std::vector<std::string> heard;
                if (auto notice = noticeOnceTheWritesAreOver(*model)) heard.push_back(std::move(*notice));
                return heard;
              }};
      notices = c.act(run);
      model.reset();  // quit
    }
    std::vector<std::string> expectedNotices;
    for (const char* notice : c.notices)
      expectedNotices.push_back(c.reason ? localizedFormat(notice, shownPath, c.reason()) : localizedFormat(notice, shownPath));
    EXPECT_EQ(notices, expectedNotices);
    struct stat after {};
    ::stat(real.c_str(), &after);
    struct stat folderAfter {};
    ::stat(real.parent_path().c_str(), &folderAfter);
    switch (c.outcome) {
      case Outcome::written:
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(folderAfter.st_mode & 07777, 0700u);
        break;
      case Outcome::untouched:
        EXPECT_EQ(bytesOf(real), c.bytes) << "byte for byte";
        EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        break;
      case Outcome::refused:
        EXPECT_EQ(bytesOf(real), c.bytes);
        EXPECT_EQ(after.st_mode, folderModeBefore) << "the user's permissions stay";
        EXPECT_EQ(folderAfter.st_mode, folderBefore.st_mode & ~mode_t{077}) << "group and other may lose access, the user nothing";
        break;
    }
    EXPECT_EQ(std::filesystem::is_symlink(folder), c.layout == Layout::linkedFolder) << "a linked folder stays linked";
    std::filesystem::permissions(real.parent_path(), std::filesystem::perms::owner_all);
    const UserDefaults afterQuit(settings);
    for (const auto& [key, value] : c.after) EXPECT_EQ(afterQuit.value(key), value) << key;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  AppModelTestEnvironment::resetStandardSettings();
}

// What the window makes of settings that are not the user's, and of the user's own link to the
// file: another user's folder, or a link of someone else's in place of the settings folder or of
// the folder above it, is not read (their language, their consent) and the start notice names the
// part and why; a link to the file (or to its folder) stays a link, whether what it leads to is
// there (the file is made in it) or not (a disk not mounted: the start notice names where it
// leads, and changes wait).
TEST_F(NimbraAppModelSettingsTest, NothingOfAnotherUsersIsTakenAndTheUsersOwnLinkStays) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can make files of another user";
  const std::string kTheirs = R"({"Nimbra.interfaceLanguage": "en", "Nimbra.legalConsent.acceptedVersion": "v1"})" "\n";
  const auto settings = defaults().filePath();
  const auto folder = settings.parent_path();
  const auto config = folder.parent_path();
  const auto movedConfig = config.parent_path() / "config-of-theirs";
  const QString shownPath = QString::fromStdString(settings.string());
  const char* const leftAlone =
      "设置文件“%1$@”无法读取（%2$@），所以这次以默认设置启动。在它修好之前，Nimbra Zorve 不会改动这个文件；这期间改的设置会在它能读取后写入，如果在那之前退出 Nimbra Zorve，这些更改就会丢失。";
  const char* const cannotBeReadNow =
      "刚才的设置已生效，但设置文件“%@”现在无法读取，Nimbra Zorve 在它修好之前不会改动它，所以还没有写入。"
      "在 Nimbra Zorve 运行时把它修好，这些设置就会在下次保存或退出时写入。";
  const struct {
    const char* what;
    // Lays the files out in `elsewhere`, a folder of the test; gives the file the run must leave
    // as it was, if any.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& elsewhere)> arrange;
    std::function<std::string(const std::filesystem::path& elsewhere)> reason;  // empty: no notice at the start
    std::function<void(const std::filesystem::path& elsewhere)> after;
  } cases[] = {
      {"another user's settings folder",
       [&](const std::filesystem::path&) {
         std::ofstream(settings, std::ios::binary) << kTheirs;
         testing::handToAnotherUser(folder);
         return std::optional(settings);
       },
       [&](const std::filesystem::path&) { return localizedFormat("“%1$@”属于另一个用户“%2$@”", folder.string(), "4242"); },
       [&](const std::filesystem::path&) {
         const auto entries = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
         EXPECT_EQ(entries, 1) << "nothing made in their folder";
       }},
      {"another user's link in place of the settings folder",
       [&](const std::filesystem::path& elsewhere) {
         std::filesystem::remove(folder);
         std::ofstream(elsewhere / "defaults.json", std::ios::binary) << kTheirs;
         std::filesystem::create_directory_symlink(elsewhere, folder);
         testing::handToAnotherUser(folder);
         return std::optional(elsewhere / "defaults.json");
       },
       [&](const std::filesystem::path&) { return localizedFormat("链接“%1$@”属于另一个用户“%2$@”", folder.string(), "4242"); },
       [&](const std::filesystem::path&) { EXPECT_TRUE(std::filesystem::is_symlink(folder)); }},
      {"another user's link in place of the folder above it",
       [&](const std::filesystem::path&) {
         std::ofstream(settings, std::ios::binary) << kTheirs;
         std::filesystem::rename(config, movedConfig);
         std::filesystem::create_directory_symlink(movedConfig, config);
         testing::handToAnotherUser(config);
         return std::optional(movedConfig / folder.filename() / settings.filename());
       },
       [&](const std::filesystem::path&) { return localizedFormat("链接“%1$@”属于另一个用户“%2$@”", config.string(), "4242"); },
       [&](const std::filesystem::path&) {
         std::filesystem::remove(config);
         std::filesystem::rename(movedConfig, config);
       }},
      {"the user's link to the file on a disk that is not mounted",
       [&](const std::filesystem::path& elsewhere) {
         std::filesystem::create_symlink(elsewhere / "disk" / "nimbra.json", settings);
         return std::nullopt;
       },
       [&](const std::filesystem::path& elsewhere) { return localizedFormat("它指向的“%@”不存在", (elsewhere / "disk").string()); },
       [&](const std::filesystem::path& elsewhere) {
         EXPECT_TRUE(std::filesystem::is_symlink(settings)) << "the link stays";
         EXPECT_FALSE(std::filesystem::exists(elsewhere / "disk")) << "nothing made behind it";
       }},
      {"the user's link in place of the settings folder, to a disk that is not mounted",
       [&](const std::filesystem::path& elsewhere) {
         std::filesystem::remove(folder);
         std::filesystem::create_directory_symlink(elsewhere / "disk" / "nimbra-zorve", folder);
         return std::nullopt;
       },
       [&](const std::filesystem::path& elsewhere) {
         return localizedFormat("链接“%1$@”指向的“%2$@”不存在", folder.string(), (elsewhere / "disk").string());
       },
       [&](const std::filesystem::path& elsewhere) {
         EXPECT_TRUE(std::filesystem::is_symlink(folder)) << "the link stays";
         EXPECT_FALSE(std::filesystem::exists(elsewhere / "disk")) << "nothing made behind it";
       }},
      {"the user's link to a file not made yet in its folder",
       [&](const std::filesystem::path& elsewhere) {
         std::filesystem::create_symlink(elsewhere / "nimbra.json", settings);
         return std::nullopt;
       },
       nullptr,
       [&](const std::filesystem::path& elsewhere) {
         EXPECT_TRUE(std::filesystem::is_symlink(settings)) << "the link stays";
         struct stat made {};
         ASSERT_EQ(::stat((elsewhere / "nimbra.json").c_str(), &made), 0);
         EXPECT_EQ(made.st_mode & 07777, 0600u);
         EXPECT_EQ(UserDefaults(settings).boolValue(NimbraAppModel::kMenuBarStatusKey), false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppModelTestEnvironment::resetStandardSettings();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    testing::TemporaryFolder elsewhere;
    const auto leftAsItWas = c.arrange(elsewhere.path());
    const std::string bytesBefore = leftAsItWas ? bytesOf(*leftAsItWas) : std::string();

    std::optional<QString> atStart;
    std::vector<std::string> notices;
    {
      defaults().reload();  // the program starts
      auto model = environment.makeModel();
      atStart = model->alertMessage();
      EXPECT_EQ(model->interfaceLanguage(), AppInterfaceLanguage::simplifiedChinese) << "not their language";
      EXPECT_FALSE(defaults().contains("Nimbra.legalConsent.acceptedVersion")) << "not their consent";
      model->setAlertMessage(std::nullopt);
      model->setMenuBarStatus(false);
      model->applySettings();
      if (auto notice = noticeOnceTheWritesAreOver(*model)) notices.push_back(std::move(*notice));
      model.reset();  // quit
    }
    if (c.reason) {
      EXPECT_EQ(atStart, qt::localizedFormat(leftAlone, shownPath, QString::fromStdString(c.reason(elsewhere.path()))));
      EXPECT_EQ(notices, std::vector<std::string>{localizedFormat(cannotBeReadNow, shownPath)});
    } else {
      EXPECT_FALSE(atStart);
      EXPECT_TRUE(notices.empty());
    }
    if (leftAsItWas) {
      EXPECT_EQ(bytesOf(*leftAsItWas), bytesBefore) << "their file is not written";
    }
    c.after(elsewhere.path());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  AppModelTestEnvironment::resetStandardSettings();
}

TEST_F(NimbraAppModelSettingsTest, QuittingWritesSettingsStillWaitingForTheDisk) {
  auto model = environment.makeModel();
  // Holds the write back, as a write not yet done when the user quits.
  UserDefaults::WriteBatch notYetWritten(defaults());
  model->setAppearance(AppAppearance::dark);
  model->applySettings();
  EXPECT_FALSE(UserDefaults(defaults().filePath()).contains(NimbraAppModel::kAppearanceKey));
  model.reset();
  EXPECT_EQ(UserDefaults(defaults().filePath()).stringValue(NimbraAppModel::kAppearanceKey), "dark");
}

TEST_F(NimbraAppModelSettingsTest, EveryAssignmentAnnouncesItselfAndTheCatchAll) {
  const auto model = environment.makeModel();
  QSignalSpy own(model.get(), &NimbraAppModel::headerOnlyCaptureChanged);
  QSignalSpy all(model.get(), &NimbraAppModel::changed);
  model->setHeaderOnlyCapture(false);  // the same value still announces
  model->setHeaderOnlyCapture(true);
  EXPECT_EQ(own.count(), 2);
  EXPECT_EQ(all.count(), 2);
}

TEST_F(NimbraAppModelSettingsTest, SelectedSessionFollowsTheIdentifierOrTheFirstSession) {
  const auto model = environment.makeModel();
  EXPECT_FALSE(model->selectedSession());
  model->start();
  CaptureEventReadResult result;
  CaptureSession newer, older;
  newer.id = "B";
  older.id = "A";
  result.sessions = std::vector<CaptureSession>{newer, older};
  result.sessionRevision = 3;
  environment.pump();
  environment.reader->finishRead(result);
  EXPECT_EQ(model->selectedSessionID(), "B") << "nothing selected selects the newest";
  model->setSelectedSessionID(std::string("A"));
  EXPECT_EQ(model->selectedSession()->id, "A");
  model->setSelectedSessionID(std::string("gone"));
  EXPECT_FALSE(model->selectedSession());
  model->setSelectedSessionID(std::nullopt);
  EXPECT_EQ(model->selectedSession()->id, "B");
  EXPECT_EQ(model->publishedSessionRevision(), 3u);
}

}  // namespace
}  // namespace nimbra
