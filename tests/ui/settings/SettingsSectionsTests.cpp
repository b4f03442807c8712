#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/QtLocalized.h"
#include "app/updater/UpdateController.h"
#include "localization/Localization.h"
#include "platform/Base64.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/ControlOperations.h"
#include "tests/support/ui/WheelSteps.h"
#include "tests/ui/settings/SettingsPageFixture.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/settings/AppearanceSettingsSection.h"
#include "ui/settings/FilesSettingsSection.h"
#include "ui/settings/GeneralSettingsSection.h"
#include "ui/settings/PrivacySettingsSection.h"
#include "ui/settings/SettingsLegalDocumentsCard.h"
#include "ui/settings/SettingsRows.h"
#include "ui/settings/SettingsStepper.h"
#include "ui/settings/UpdatesSettingsSection.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using test::choose;

void flip(SettingsSwitchRow* row) { row->lockableSwitch()->control()->click(); }

class SettingsSectionsTest : public ::testing::Test, public test::SettingsPageFixture {
 protected:
  void TearDown() override { NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system); }

  // The page anew over a model anew with nothing stored, on `category`.
  void freshPage(SettingsCategory category) {
    view.reset();
    host.pending.reset();
    host.settingsRequests = 0;
    host.legalDocuments.clear();
    model.reset();
    test::AppModelTestEnvironment::resetStandardSettings();
    model = environment.makeModel();
    open(category);
    QCoreApplication::processEvents();
  }

  // Everything a control of the page can change: the model's settings, the store, the
  // confirmations and legal documents asked for, the category shown.
  std::string pageState() const {
    std::string state = model->headerOnlyCapture() ? "headers only" : "full payloads";
    state += model->rotateCaptureFiles() ? ", rotation on" : ", rotation off";
    state += model->enableMacOSProxy() ? ", desktop proxy on" : ", desktop proxy off";
    state += model->menuBarStatus() ? ", status item on" : ", status item off";
    state += ", limit " + std::to_string(model->jsonlLimitMB());
    state += ", appearance " + std::to_string(static_cast<int>(model->appearance()));
    state += ", language " + std::to_string(static_cast<int>(model->interfaceLanguage()));
    state += model->enableMITM() ? ", decryption on" : ", decryption off";
    state += model->redactDecryptedPayloads() ? ", redaction on" : ", redaction off";
    state += "\nstored " + test::storedSettingsFile();
    state += "\nconfirmations " + std::to_string(host.settingsRequests);
    state += ", documents " + std::to_string(host.legalDocuments.size());
    state += ", category " + std::string(to_string(view->category()));
    return state;
  }

  // Presses a footer's button and answers the confirmation it asks for.
  void pressAndConfirm(NimbraButton* button) {
    button->click();
    ASSERT_TRUE(host.pending.has_value());
    host.confirm();
  }
};

// Each kind of control on the page does the same clicked and operated by a screen reader: the
// same settings in the model and the store, the same confirmation or document asked for.
TEST_F(SettingsSectionsTest, AccessibleActionsChangeWhatClicksChange) {
  using C = SettingsCategory;
  const auto choose = [&](auto picker) {
    return [this, picker] {
      QComboBox* shown = picker();
      EXPECT_TRUE(test::chooseInOpenList(shown, shown->itemText(1)));
    };
  };
  const auto recordMode = [&] { return section<GeneralSettingsSection>().recordModePicker(); };
  const auto appearancePicker = [&] { return section<AppearanceSettingsSection>().appearancePicker(); };
  const struct {
    const char* control;
    C category;
    std::function<QWidget*()> find;
    std::function<void()> then;  // what the user does next, the same after either way
  } cases[] = {
      {"category button", C::general, [&] { return static_cast<QWidget*>(view->categoryButtons()[2]); }, nullptr},
      {"record mode picker, then a choice in its list", C::general, recordMode, choose(recordMode)},
      {"rotation switch", C::general, [&] { return section<GeneralSettingsSection>().rotationRow()->lockableSwitch()->control(); }, nullptr},
      {"status item switch", C::general, [&] { return section<GeneralSettingsSection>().menuBarRow()->lockableSwitch()->control(); }, nullptr},
      {"apply button: asks first", C::general, [&] { return section<GeneralSettingsSection>().footer()->applyButton(); }, nullptr},
      {"restore defaults button: asks first", C::general,
       [&] { return section<GeneralSettingsSection>().footer()->restoreDefaultsButton(); }, nullptr},
      {"stepper's plus", C::files, [&] { return section<FilesSettingsSection>().limitStepper()->plusButton(); }, nullptr},
      {"appearance picker, then a choice in its list", C::appearance, appearancePicker, choose(appearancePicker)},
      {"redaction switch", C::privacy, [&] { return section<PrivacySettingsSection>().redactionRow()->lockableSwitch()->control(); }, nullptr},
      {"legal document row", C::privacy,
       [&] { return static_cast<QWidget*>(section<PrivacySettingsSection>().legalCard()->row(NimbraLegalDocument::privacyPolicy)); },
       nullptr},
  };
  for (const auto& c : cases) {
    const auto outcomes =
        test::operateBothWays([&] { freshPage(c.category); }, c.find, c.then, [&] { return pageState(); });
    ASSERT_TRUE(outcomes.found) << c.control;
    EXPECT_EQ(outcomes.afterClick, outcomes.afterAccessibleAction) << c.control;
    EXPECT_NE(outcomes.afterClick, outcomes.before) << c.control << ": the control did something";
  }
}

// A wheel step over a picker, the stepper or a switch, the way scrolling the page passes over
// them, changes nothing and scrolls the page.
TEST_F(SettingsSectionsTest, TheWheelOverAnUnfocusedControlScrollsThePageInstead) {
  using C = SettingsCategory;
  const struct {
    const char* control;
    C category;
    std::function<QWidget*()> find;
  } cases[] = {
      {"record mode picker", C::general, [&] { return section<GeneralSettingsSection>().recordModePicker(); }},
      {"rotation switch", C::general, [&] { return section<GeneralSettingsSection>().rotationRow()->lockableSwitch()->control(); }},
      {"stepper's minus", C::files, [&] { return section<FilesSettingsSection>().limitStepper()->minusButton(); }},
      {"stepper's plus", C::files, [&] { return section<FilesSettingsSection>().limitStepper()->plusButton(); }},
      {"appearance picker", C::appearance, [&] { return section<AppearanceSettingsSection>().appearancePicker(); }},
      {"language picker", C::appearance, [&] { return section<AppearanceSettingsSection>().languagePicker(); }},
      {"redaction switch", C::privacy, [&] { return section<PrivacySettingsSection>().redactionRow()->lockableSwitch()->control(); }},
  };
  for (const auto& c : cases) {
    freshPage(c.category);
    // Some sections fit the smallest window: make the page taller than the window, as a long
    // translation would, so that there is something to scroll.
    view->scrollArea()->widget()->setMinimumHeight(3 * view->scrollArea()->height());
    QCoreApplication::processEvents();
    QWidget* control = c.find();
    ASSERT_TRUE(control->isVisibleTo(view.get())) << c.control;
    const std::string before = pageState();
    for (const int steps : {-1, 1, -1}) test::turnWheel(control, steps);
    EXPECT_EQ(pageState(), before) << c.control;
    EXPECT_GT(view->scrollArea()->verticalScrollBar()->value(), 0) << c.control << ": the page scrolls";
  }
}

// Every control of the general, files, appearance and privacy sections writes the model at
// once; nothing reaches the store until the apply confirmation is confirmed (cancelling it
// stores nothing), and then everything does.
TEST_F(SettingsSectionsTest, ControlsChangeTheModelAtOnceAndTheStoreOnlyAfterApply) {
  open(SettingsCategory::general);
  auto& general = section<GeneralSettingsSection>();
  choose(general.recordModePicker(), 1);
  flip(general.rotationRow());
  flip(general.desktopProxyRow());
  flip(general.menuBarRow());

  view->selectCategory(SettingsCategory::files);
  section<FilesSettingsSection>().limitStepper()->plusButton()->click();

  view->selectCategory(SettingsCategory::appearance);
  auto& appearance = section<AppearanceSettingsSection>();
  choose(appearance.appearancePicker(), 2);
  choose(appearance.languagePicker(), 1);

  view->selectCategory(SettingsCategory::privacy);
  auto& privacy = section<PrivacySettingsSection>();
  flip(privacy.decryptionRow());
  flip(privacy.redactionRow());

  EXPECT_TRUE(model->headerOnlyCapture());
  EXPECT_FALSE(model->rotateCaptureFiles());
  EXPECT_FALSE(model->enableMacOSProxy());
  EXPECT_FALSE(model->menuBarStatus());
  EXPECT_EQ(model->jsonlLimitMB(), 60);
  EXPECT_EQ(model->appearance(), AppAppearance::dark);
  EXPECT_EQ(model->interfaceLanguage(), AppInterfaceLanguage::english);
  EXPECT_EQ(model->appliedInterfaceLanguage(), AppInterfaceLanguage::simplifiedChinese);
  EXPECT_TRUE(model->enableMITM());
  EXPECT_TRUE(model->redactDecryptedPayloads());

  const std::string_view keys[] = {TunnelManager::kHeaderOnlyCaptureKey,  TunnelManager::kRotateCaptureFilesKey,
                                   TunnelManager::kEnableDesktopProxyKey, NimbraAppModel::kMenuBarStatusKey,
                                   TunnelManager::kJsonlLimitKey,         NimbraAppModel::kAppearanceKey,
                                   kInterfaceLanguageDefaultsKey,         TunnelManager::kEnableMITMKey,
                                   TunnelManager::kRedactDecryptedPayloadsKey};
  for (const auto key : keys) EXPECT_FALSE(stored(key)) << key;
  QSignalSpy appearanceApplied(model.get(), &NimbraAppModel::appearanceApplied);

  privacy.footer()->applyButton()->click();
  ASSERT_TRUE(host.pending);
  host.cancel();
  for (const auto key : keys) EXPECT_FALSE(stored(key)) << key << " stored after a cancel";
  EXPECT_EQ(appearanceApplied.size(), 0);

  pressAndConfirm(privacy.footer()->applyButton());
  EXPECT_EQ(stored(TunnelManager::kHeaderOnlyCaptureKey), DefaultsValue(true));
  EXPECT_EQ(stored(TunnelManager::kRotateCaptureFilesKey), DefaultsValue(false));
  EXPECT_EQ(stored(TunnelManager::kEnableDesktopProxyKey), DefaultsValue(false));
  EXPECT_EQ(stored(NimbraAppModel::kMenuBarStatusKey), DefaultsValue(false));
  EXPECT_EQ(stored(TunnelManager::kJsonlLimitKey), DefaultsValue(std::int64_t{60}));
  EXPECT_EQ(stored(NimbraAppModel::kAppearanceKey), DefaultsValue(std::string("dark")));
  EXPECT_EQ(stored(kInterfaceLanguageDefaultsKey), DefaultsValue(std::string("en")));
  EXPECT_EQ(stored(TunnelManager::kEnableMITMKey), DefaultsValue(true));
  EXPECT_EQ(stored(TunnelManager::kRedactDecryptedPayloadsKey), DefaultsValue(true));
  EXPECT_EQ(model->appliedInterfaceLanguage(), AppInterfaceLanguage::english);
  // The window applies the appearance the model announces (see the window's own test).
  ASSERT_EQ(appearanceApplied.size(), 1);
  EXPECT_EQ(appearanceApplied[0][0].value<AppAppearance>(), AppAppearance::dark);
  setInterfaceLanguage("zh-Hans");
}

// Restoring goes through its own confirmation; it discards unapplied edits and stores every
// default, the default capture action and the desktop proxy switch included, and keeps the
// host lists.
TEST_F(SettingsSectionsTest, RestoreDefaultsResetsAndStoresEverySettingAfterTheConfirmation) {
  model->setHeaderOnlyCapture(true);
  model->setRotateCaptureFiles(false);
  model->setEnableMacOSProxy(false);
  model->setDefaultCaptureAction(CaptureAction::metadata);
  model->setEnableMITM(true);
  model->setMitmAllowlist({"api.example.com"});
  model->setAppearance(AppAppearance::light);
  model->setMenuBarStatus(false);
  model->applySettings();
  model->setJsonlLimitMB(700);  // edited, never applied

  open(SettingsCategory::files);
  auto& files = section<FilesSettingsSection>();
  files.footer()->restoreDefaultsButton()->click();
  ASSERT_TRUE(host.pending);
  EXPECT_EQ(host.pending->content->confirmTitle(), qt::localized("确定恢复"));
  // A second press while the confirmation is up is ignored by the window.
  files.footer()->applyButton()->click();
  EXPECT_EQ(host.pending->content->confirmTitle(), qt::localized("确定恢复"));
  host.cancel();
  EXPECT_EQ(model->jsonlLimitMB(), 700);
  EXPECT_EQ(stored(TunnelManager::kDefaultCaptureActionKey), DefaultsValue(std::string("metadata")));

  pressAndConfirm(files.footer()->restoreDefaultsButton());
  EXPECT_EQ(model->jsonlLimitMB(), 50);
  EXPECT_EQ(files.limitLabel()->text(), QStringLiteral("50 MB"));
  EXPECT_FALSE(model->headerOnlyCapture());
  EXPECT_TRUE(model->rotateCaptureFiles());
  EXPECT_TRUE(model->enableMacOSProxy());
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::full);
  EXPECT_EQ(stored(TunnelManager::kJsonlLimitKey), DefaultsValue(std::int64_t{50}));
  EXPECT_EQ(stored(TunnelManager::kHeaderOnlyCaptureKey), DefaultsValue(false));
  EXPECT_EQ(stored(TunnelManager::kRotateCaptureFilesKey), DefaultsValue(true));
  EXPECT_EQ(stored(TunnelManager::kEnableDesktopProxyKey), DefaultsValue(true));
  EXPECT_EQ(stored(TunnelManager::kDefaultCaptureActionKey), DefaultsValue(std::string("full")));
  EXPECT_EQ(stored(TunnelManager::kEnableMITMKey), DefaultsValue(false));
  EXPECT_EQ(stored(NimbraAppModel::kAppearanceKey), DefaultsValue(std::string("system")));
  EXPECT_EQ(stored(NimbraAppModel::kMenuBarStatusKey), DefaultsValue(true));
  EXPECT_EQ(stored(TunnelManager::kMITMAllowlistKey), DefaultsValue(std::vector<std::string>{"api.example.com"}));
}

// The two privacy switches are locked exactly while capture is connecting, connected or
// reasserting, and follow the status without leaving the page.
TEST_F(SettingsSectionsTest, PrivacySwitchesLockWhileCaptureRuns) {
  model->start();
  environment.pump();
  model->setEnableMITM(true);
  open(SettingsCategory::privacy);
  auto& privacy = section<PrivacySettingsSection>();
  const struct {
    Status status;
    bool locked;
  } cases[] = {{Status::connecting, true},  {Status::connected, true},     {Status::reasserting, true},
               {Status::disconnecting, false}, {Status::disconnected, false}, {Status::invalid, false}};
  for (const auto& c : cases) {
    environment.tunnel->setStatus(c.status);
    environment.pump();
    ASSERT_EQ(model->status(), c.status);
    for (auto* row : {privacy.decryptionRow(), privacy.redactionRow()}) {
      auto* lockable = row->lockableSwitch();
      EXPECT_EQ(lockable->isLocked(), c.locked) << static_cast<int>(c.status);
      EXPECT_EQ(lockable->lockLabel()->isVisibleTo(row), c.locked);
      EXPECT_EQ(lockable->control()->isEnabled(), !c.locked);
      EXPECT_EQ(lockable->control()->toolTip(), c.locked ? qt::localized("请先停止抓包后再修改此选项") : QString());
      if (c.locked) {
        EXPECT_EQ(row->caption(), qt::localized("抓包运行中不可修改，请先停止抓包"));
        EXPECT_EQ(lockable->lockText(), qt::localized("抓包中锁定"));
      }
    }
    EXPECT_EQ(privacy.redactionRow()->caption() == qt::localized("开启后本地代理不会写入 Cookie、令牌、请求头和正文"), !c.locked);
    // A locked switch keeps showing the value and ignores clicks.
    EXPECT_TRUE(privacy.decryptionRow()->lockableSwitch()->isChecked());
    flip(privacy.decryptionRow());
    EXPECT_EQ(model->enableMITM(), c.locked);
    model->setEnableMITM(true);
  }
}

// Where the desktop proxy cannot be changed the switch is off and locked with the reason; the
// general section's other controls are never locked, not even while capturing.
TEST_F(SettingsSectionsTest, DesktopProxySwitchIsLockedWithTheReasonWhereItCannotChange) {
  environment.tunnel->canModify = false;
  open(SettingsCategory::general);
  auto* row = section<GeneralSettingsSection>().desktopProxyRow();
  EXPECT_TRUE(row->lockableSwitch()->isLocked());
  EXPECT_FALSE(row->lockableSwitch()->isChecked());
  EXPECT_EQ(row->caption(), qt::localized("未找到可更改的桌面代理设置，请在桌面的网络设置中手动设置"));
  EXPECT_EQ(row->lockableSwitch()->control()->toolTip(), row->caption());

  ::setenv("APP_SANDBOX_CONTAINER_ID", "store", 1);
  open(SettingsCategory::general);
  EXPECT_EQ(section<GeneralSettingsSection>().desktopProxyRow()->caption(),
            qt::localized("此版本不能更改桌面代理，请在桌面的网络设置中手动设置"));
  ::unsetenv("APP_SANDBOX_CONTAINER_ID");

  environment.tunnel->canModify = true;
  model->start();
  environment.tunnel->setStatus(Status::connected);
  environment.pump();
  open(SettingsCategory::general);
  auto& general = section<GeneralSettingsSection>();
  EXPECT_FALSE(general.desktopProxyRow()->lockableSwitch()->isLocked());
  EXPECT_TRUE(general.desktopProxyRow()->lockableSwitch()->isChecked());
  EXPECT_EQ(general.desktopProxyRow()->caption(), qt::localized("停止抓包后恢复原来的代理设置"));
  for (auto* control : std::initializer_list<QWidget*>{general.recordModePicker(), general.rotationRow()->lockableSwitch()->control(),
                                                       general.menuBarRow()->lockableSwitch()->control()}) {
    EXPECT_TRUE(control->isEnabled());
  }
}

TEST_F(SettingsSectionsTest, LimitStepperMovesByTenWithinOneTo4096) {
  open(SettingsCategory::files);
  auto& files = section<FilesSettingsSection>();
  auto* stepper = files.limitStepper();
  const struct {
    qint64 start;
    bool plus;
    qint64 expected;
  } steps[] = {{50, false, 40}, {10, false, 1}, {5, false, 1}, {1, true, 11},
               {4086, true, 4096}, {4090, true, 4096}, {5000, false, 4990}, {0, true, 10}};
  for (const auto& s : steps) {
    model->setJsonlLimitMB(s.start);
    (s.plus ? stepper->plusButton() : stepper->minusButton())->click();
    EXPECT_EQ(model->jsonlLimitMB(), s.expected) << s.start << (s.plus ? " +" : " -");
  }
  const struct {
    qint64 value;
    bool minusEnabled;
    bool plusEnabled;
  } bounds[] = {{1, false, true}, {0, false, true}, {50, true, true}, {4096, true, false}, {5000, true, false}};
  for (const auto& b : bounds) {
    model->setJsonlLimitMB(b.value);
    EXPECT_EQ(stepper->minusButton()->isEnabled(), b.minusEnabled) << b.value;
    EXPECT_EQ(stepper->plusButton()->isEnabled(), b.plusEnabled) << b.value;
    // A disabled end does nothing when pressed.
    stepper->minusButton()->click();
    stepper->plusButton()->click();
  }
  model->setJsonlLimitMB(2048);
  EXPECT_EQ(files.limitLabel()->text(), QStringLiteral("2048 MB"));
  EXPECT_EQ(stepper->minusButton()->toolTip(), qt::localized("减少 10 MB"));
  EXPECT_FALSE(stored(TunnelManager::kJsonlLimitKey));
}

// The stepper reads as a spin box named by its row, whose value is the limit as shown; a step
// of the user's is spoken, the focus staying on the button, and a value from elsewhere is not.
TEST_F(SettingsSectionsTest, TheLimitStepperIsASpinBoxWhoseStepsAreSpoken) {
  open(SettingsCategory::files);
  auto* stepper = section<FilesSettingsSection>().limitStepper();
  model->setJsonlLimitMB(100);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stepper);
  ASSERT_TRUE(accessible && accessible->valueInterface());
  EXPECT_EQ(accessible->role(), QAccessible::SpinBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), qt::localized("JSONL 上限"));
  EXPECT_EQ(accessible->text(QAccessible::Value), "100 MB");
  EXPECT_EQ(accessible->valueInterface()->currentValue().toLongLong(), 100);
  EXPECT_EQ(accessible->valueInterface()->minimumValue().toLongLong(), 1);
  EXPECT_EQ(accessible->valueInterface()->maximumValue().toLongLong(), 4096);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(stepper->plusButton())->text(QAccessible::Description), "100 MB");

  test::AccessibilityEventRecorder recorder;
  stepper->plusButton()->click();
  test::operate(stepper->minusButton(), test::ControlOperation::accessibleAction);
  // A value asked for moves by one step, through the button.
  accessible->valueInterface()->setCurrentValue(QVariant::fromValue<qlonglong>(4000));
  model->setJsonlLimitMB(300);  // restored elsewhere: shown, not spoken
  EXPECT_EQ(recorder.announcements(), QStringList({"110 MB", "100 MB", "110 MB"}));
  QStringList values;
  for (const auto& change : recorder.eventsOf(QAccessible::ValueChanged, stepper)) values << change.value.toString();
  EXPECT_EQ(values, QStringList({"110", "100", "110", "300"}));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(stepper->minusButton())->text(QAccessible::Description), "300 MB");
}

TEST_F(SettingsSectionsTest, ExportOffersTheCaptureFileUnderItsSuggestedName) {
  {
    std::ofstream(environment.captureFile()) << "{\"captureType\":\"http\"}\n";
  }
  environment.tunnel->folder = environment.dataFolder.path();
  open(SettingsCategory::files);
  section<FilesSettingsSection>().exportButton()->click();
  environment.pump();
  ASSERT_EQ(environment.saveLocationPicker->suggestedNames.size(), 1u);
  EXPECT_EQ(environment.saveLocationPicker->suggestedNames[0], QStringLiteral("Nimbra-Zorve-Capture.jsonl"));
  testing::TemporaryFolder destination;
  environment.saveLocationPicker->choose(destination / "exported.jsonl");
  ASSERT_TRUE(environment.pumpUntil([&] { return std::filesystem::exists(destination / "exported.jsonl"); }));
  std::ifstream in(destination / "exported.jsonl");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "{\"captureType\":\"http\"}");
  EXPECT_FALSE(model->alertMessage());
}

// --- Updates ---

class SettingsUpdatesTest : public SettingsSectionsTest {
 protected:
  // A started updater whose feed is never fetched (the check timer only runs when told).
  void configureUpdater() {
    NimbraUpdater::Environment configured;
    configured.feedAddress = "https://127.0.0.1:9/appcast.xml";
    configured.publicKeyBase64 = base64Encode(std::vector<std::uint8_t>(32, 7));
    configured.currentVersion = "0.1.0";
    configured.isDirectDownloadEdition = [] { return true; };
    configured.defaults = &updaterDefaults;
    configured.downloadFolder = folder / "Updates";
    configured.programPath = folder / "nimbra-zorve";
    configured.scheduler = &scheduler;
    configured.relaunch = [](const std::filesystem::path&) {};
    updater = std::make_unique<NimbraUpdater>(std::move(configured));
    updater->configure();
    QCoreApplication::processEvents();
    ASSERT_TRUE(updater->isConfigured());
  }

  testing::TemporaryFolder folder;
  UserDefaults updaterDefaults{folder / "updater.json"};
  ManualScheduler scheduler;
};

TEST_F(SettingsUpdatesTest, AnUnconfiguredUpdaterDisablesTheOptionsAndTheCheck) {
  open(SettingsCategory::updates);
  auto& updates = section<UpdatesSettingsSection>();
  EXPECT_FALSE(updates.optionsCard()->isEnabled());
  EXPECT_FALSE(updates.automaticChecksRow()->lockableSwitch()->control()->isEnabled());
  EXPECT_FALSE(updates.checkButton()->isEnabled());
  EXPECT_EQ(updates.statusLine()->text(), qt::localized("更新服务尚未配置，需填写更新清单地址和签名公钥后启用。"));
  // The check button that cannot check looks it.
  const QImage disabled = updates.checkButton()->grab().toImage();
  updates.checkButton()->setEnabled(true);
  EXPECT_NE(updates.checkButton()->grab().toImage(), disabled);
}

TEST_F(SettingsUpdatesTest, AConfiguredUpdaterTakesTheOptionsAtOnceWithoutApply) {
  configureUpdater();
  open(SettingsCategory::updates);
  auto& updates = section<UpdatesSettingsSection>();
  EXPECT_TRUE(updates.optionsCard()->isEnabled());
  EXPECT_TRUE(updates.checkButton()->isEnabled());
  EXPECT_EQ(updates.statusLine()->text(), qt::localized("更新选项立即保存。后台下载后在退出时安装，不会因下载而中断抓包。"));
  const bool checks = updater->automaticallyChecks();
  const bool installs = updater->automaticallyInstalls();
  EXPECT_EQ(updates.automaticChecksRow()->lockableSwitch()->isChecked(), checks);

  flip(updates.automaticChecksRow());
  flip(updates.automaticInstallsRow());
  QCoreApplication::processEvents();
  EXPECT_EQ(updater->automaticallyChecks(), !checks);
  EXPECT_EQ(updater->automaticallyInstalls(), !installs);
  EXPECT_EQ(updates.automaticChecksRow()->lockableSwitch()->isChecked(), !checks);
  EXPECT_EQ(updates.automaticInstallsRow()->lockableSwitch()->isChecked(), !installs);
  EXPECT_EQ(updaterDefaults.boolValue(UpdateController::kAutomaticallyChecksKey), !checks);

  // Restoring the page's defaults leaves the update options alone.
  model->restoreDefaultSettings();
  QCoreApplication::processEvents();
  EXPECT_EQ(updater->automaticallyChecks(), !checks);
  EXPECT_EQ(updater->automaticallyInstalls(), !installs);
}

}  // namespace
}  // namespace nimbra
