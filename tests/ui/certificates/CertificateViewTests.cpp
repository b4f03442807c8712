#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QMessageBox>
#include <QApplication>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/PathRefusalText.h"
#include "engine/TunnelManager.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/ControlOperations.h"
#include "tests/support/ui/WheelSteps.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "tests/ui/certificates/RecordingPageHost.h"
#include "tests/ui/certificates/StoreReportSamples.h"
#include "ui/certificates/CertificateHelpSheet.h"
#include "ui/certificates/CertificateManagerSheet.h"
#include "ui/certificates/CertificatePageParts.h"
#include "ui/certificates/CertificateStoreNotice.h"
#include "ui/certificates/CertificateView.h"
#include "ui/certificates/ScopeSection.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/kit/NimbraTabOrder.h"

namespace nimbra {
namespace {

using C = CertificateConfirmation;
using Evaluation = CertificateServices::TrustEvaluation;
using Status = TunnelManager::Status;

std::vector<std::string> storedList(std::string_view key) {
  return UserDefaults::standard().stringListValue(key).value_or(std::vector<std::string>{});
}

class CertificateViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setInterfaceLanguage("zh-Hans");
    model = environment.makeModel();
    model->start();
    environment.pump();
  }
  void TearDown() override {
    view.reset();
    model.reset();
  }

  void showPage() {
    view = std::make_unique<CertificateView>(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
    view->resize(960, 722);
    view->show();
    QCoreApplication::processEvents();
  }
  // The page anew over a model anew with nothing stored; `prepare` sets the model up first.
  void freshPage(const std::function<void()>& prepare) {
    view.reset();
    model.reset();
    host.requests.clear();
    test::AppModelTestEnvironment::resetStandardSettings();
    model = environment.makeModel();
    model->start();
    environment.pump();
    if (prepare) prepare();
    showPage();
  }

  // Everything a control of the page can change: decryption and the lists in the model and in
  // the store, the confirmations asked for, and what the page shows (switch, list, editor,
  // deletion alert, sheets).
  std::string pageState() {
    std::string state = model->enableMITM() ? "decryption on" : "decryption off";
    state += view->decryptionSwitch()->isChecked() ? ", switch on" : ", switch off";
    state += "\nallow " + model->mitmAllowlist().join(u' ').toStdString();
    state += "\nbypass " + model->mitmBypassList().join(u' ').toStdString();
    state += "\nstored " + test::storedSettingsFile();
    state += "\nconfirmations";
    for (const auto confirmation : host.cases()) state += " " + std::to_string(static_cast<int>(confirmation));
    state += std::string("\nmode ") + (scope().scopeMode() == ScopeMode::allowlist ? "allow" : "bypass");
    for (const auto mode : kAllScopeModes)
      state += static_cast<QAbstractButton*>(scope().modeSwitch()->segment(mode))->isChecked() ? " chosen" : " not chosen";
    state += scope().isAddingScopeValue() ? ", editor open" : ", editor closed";
    state += scope().pendingScopeDeletion() ? ", deletion pending" : ", no deletion";
    state += scope().deletionAlert() && scope().deletionAlert()->isVisible() ? ", alert shown" : ", no alert";
    state += view->isShowingHelp() ? ", help" : "";
    state += view->isShowingManager() ? ", manager" : "";
    return state;
  }

  ScopeSection& scope() { return *view->scopeSection(); }
  void writeCertificate() { testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.cer", "DER bytes"); }
  void writeProfile() { testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.mobileconfig", "profile"); }
  // Types into the open editor as the user does.
  void type(const QString& text) {
    auto* field = scope().editor()->field();
    field->clear();
    QTest::keyClicks(field, text);
  }
  bool add(const QString& text) {
    QTest::mouseClick(scope().addButton(), Qt::LeftButton);
    type(text);
    if (!scope().editor()->addButton()->isEnabled()) return false;
    QTest::mouseClick(scope().editor()->addButton(), Qt::LeftButton);
    return true;
  }

  test::AppModelTestEnvironment environment;
  test::RecordingPageHost host;
  std::unique_ptr<NimbraAppModel> model;
  std::unique_ptr<CertificateView> view;
};

TEST_F(CertificateViewTest, AddedEntriesAreStoredAtOnceAndTaggedByKind) {
  showPage();
  EXPECT_EQ(scope().emptyText(), qt::localizedFormat("尚未添加%@规则", "白名单"));

  for (const char* entry : {"1.2.3.4", "10.0.0.0/8", "*.Example.com", "api.example.com", "2001:db8::/32"}) {
    ASSERT_TRUE(add(entry)) << entry << ": " << scope().editor()->hintText().toStdString();
    EXPECT_FALSE(scope().isAddingScopeValue()) << "a successful add closes the editor";
    EXPECT_TRUE(scope().newScopeValue().isEmpty());
  }
  // 1.2.3.4/32 typed as a range is the single address added first.
  EXPECT_FALSE(add("1.2.3.4/32"));
  EXPECT_EQ(scope().editor()->hintText(), qt::localizedFormat("该%@规则已经存在", "白名单"));
  QTest::mouseClick(scope().editor()->cancelButton(), Qt::LeftButton);
  const std::vector<std::pair<QString, QString>> expected = {
      {"IP", "1.2.3.4/32"}, {"网段", "10.0.0.0/8"}, {"域名", "*.example.com"}, {"域名", "api.example.com"}, {"网段", "2001:db8::/32"}};
  EXPECT_EQ(scope().shownRows(), expected);
  EXPECT_EQ(storedList(TunnelManager::kMITMAllowlistKey),
            (std::vector<std::string>{"1.2.3.4/32", "10.0.0.0/8", "*.example.com", "api.example.com", "2001:db8::/32"}));
  EXPECT_TRUE(storedList(TunnelManager::kMITMBypassListKey).empty());

  // The same entry may stand in both lists; switching the mode empties the field.
  QTest::mouseClick(scope().addButton(), Qt::LeftButton);
  type("api.example.com");
  EXPECT_FALSE(scope().editor()->addButton()->isEnabled()) << "already in the allow list";
  EXPECT_EQ(scope().editor()->hintText(), qt::localizedFormat("该%@规则已经存在", "白名单"));
  QTest::mouseClick(scope().modeSwitch()->segment(ScopeMode::bypass), Qt::LeftButton);
  EXPECT_EQ(scope().scopeMode(), ScopeMode::bypass);
  EXPECT_TRUE(scope().newScopeValue().isEmpty());
  EXPECT_EQ(scope().emptyText(), qt::localizedFormat("尚未添加%@规则", "绕过"));
  ASSERT_TRUE(add("api.example.com"));
  EXPECT_EQ(storedList(TunnelManager::kMITMBypassListKey), std::vector<std::string>{"api.example.com"});
}

TEST_F(CertificateViewTest, TheEditorKeepsItsTextWhenClosedFromOutsideAndReturnAddsNothing) {
  showPage();
  QTest::mouseClick(scope().addButton(), Qt::LeftButton);
  EXPECT_EQ(scope().editor()->hintSymbol(), "info.circle");
  type("exa mple.com");
  EXPECT_EQ(scope().editor()->hintText(), qt::localized("域名中不能包含空格"));
  EXPECT_EQ(scope().editor()->hintSymbol(), "exclamationmark.circle.fill");
  type("example.com");
  EXPECT_EQ(scope().editor()->hintSymbol(), "checkmark.circle.fill");
  QTest::keyClick(scope().editor()->field(), Qt::Key_Return);
  EXPECT_TRUE(model->mitmAllowlist().isEmpty()) << "Return adds nothing";

  scope().editor()->hide();  // a click outside the popup
  EXPECT_FALSE(scope().isAddingScopeValue());
  QTest::mouseClick(scope().addButton(), Qt::LeftButton);
  EXPECT_EQ(scope().editor()->field()->text(), QString("example.com"));
  EXPECT_EQ(scope().editor()->hintText(), qt::localized("域名格式正确，可以添加"));

  QTest::mouseClick(scope().editor()->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(scope().isAddingScopeValue());
  EXPECT_TRUE(scope().newScopeValue().isEmpty()) << "cancel empties the text";
}

TEST_F(CertificateViewTest, DeletionAsksFirstAndRemovesFromTheListItWasAskedIn) {
  model->setMitmAllowlist({"a.example", "b.example", "c.example"});
  model->setMitmBypassList({"b.example"});
  showPage();

  QTest::mouseClick(scope().deleteButton(1), Qt::LeftButton);
  ASSERT_TRUE(scope().deletionAlert());
  EXPECT_EQ(scope().deletionAlert()->text(), qt::localizedFormat("删除%@规则？", "白名单"));
  EXPECT_EQ(scope().deletionAlert()->informativeText(),
            qt::localizedFormat("确定删除“%@”吗？删除后将立即更新抓包配置。", "b.example"));
  // The pending deletion keeps its list even when the user switches the list meanwhile.
  scope().selectScopeMode(ScopeMode::bypass);
  QMessageBox* alert = scope().deletionAlert();
  alert->button(QMessageBox::NoButton);
  for (auto* button : alert->buttons()) {
    if (button->text() == qt::localized("删除")) button->click();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(model->mitmAllowlist(), (QStringList{"a.example", "c.example"}));
  EXPECT_EQ(model->mitmBypassList(), QStringList{"b.example"});
  EXPECT_EQ(storedList(TunnelManager::kMITMAllowlistKey), (std::vector<std::string>{"a.example", "c.example"}));
  EXPECT_FALSE(scope().pendingScopeDeletion());

  // Cancelling removes nothing; a stale pending entry removes nothing either.
  QTest::mouseClick(scope().deleteButton(0), Qt::LeftButton);
  for (auto* button : scope().deletionAlert()->buttons()) {
    if (button->text() == qt::localized("取消")) button->click();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(model->mitmBypassList(), QStringList{"b.example"});
  scope().requestScopeDeletion(0, "changed.example");
  scope().confirmScopeDeletion();
  EXPECT_EQ(model->mitmBypassList(), QStringList{"b.example"});
}

TEST_F(CertificateViewTest, TurningDecryptionOnAsksFirstAndTurningItOffSavesAtOnce) {
  showPage();
  auto* decryption = view->decryptionSwitch();
  EXPECT_EQ(view->stateLineText(), qt::localized("白名单为空：将解密绕过列表以外的所有 HTTPS 流量"));
  QTest::mouseClick(decryption, Qt::LeftButton);
  ASSERT_EQ(host.cases(), std::vector<C>{C::enableMITM});
  EXPECT_FALSE(decryption->isChecked()) << "the switch stays off until the user confirms";
  EXPECT_FALSE(model->enableMITM());
  EXPECT_TRUE(host.requests.back().content->message().contains("绕过列表以外的所有 HTTPS 主机"));

  host.requests.clear();  // cancelled: nothing performed, nothing stored
  EXPECT_FALSE(UserDefaults::standard().boolValue(TunnelManager::kEnableMITMKey).value_or(false));

  QTest::mouseClick(decryption, Qt::LeftButton);
  host.confirmLast();
  EXPECT_TRUE(model->enableMITM());
  EXPECT_TRUE(decryption->isChecked());
  // The knob's animation from the click has ended (and deleted itself) before the next redraw.
  QTest::qWait(250);
  emit model->changed();
  EXPECT_EQ(UserDefaults::standard().boolValue(TunnelManager::kEnableMITMKey), true);

  QTest::mouseClick(decryption, Qt::LeftButton);
  EXPECT_TRUE(host.requests.empty()) << "turning it off needs no confirmation";
  EXPECT_FALSE(model->enableMITM());
  EXPECT_EQ(UserDefaults::standard().boolValue(TunnelManager::kEnableMITMKey), false);

  model->setMitmAllowlist({"example.com"});
  EXPECT_EQ(view->stateLineText(), qt::localized("仅解密您明确授权的流量"));
  QTest::mouseClick(decryption, Qt::LeftButton);
  EXPECT_TRUE(host.requests.back().content->message().contains("仅会尝试解密白名单内"));
}

// Each kind of control on the page does the same clicked and operated by a screen reader: the
// same confirmation asked for, the same model and stored settings, the same list shown. Before,
// the decryption switch's Toggle drew it on with decryption off, no confirmation and nothing
// stored, and a segment's Toggle left both segments chosen over the same list.
TEST_F(CertificateViewTest, AccessibleActionsChangeWhatClicksChange) {
  const auto decryptionOn = [&] {
    model->setEnableMITM(true);
    model->saveCaptureSettings();
  };
  const auto oneAllowedHost = [&] { model->setMitmAllowlist({"example.com"}); };
  const struct {
    const char* control;
    std::function<void()> prepare;
    std::function<QWidget*()> find;
  } cases[] = {
      {"decryption switch while off: asks first", nullptr, [&] { return view->decryptionSwitch(); }},
      {"decryption switch while on: off and stored at once", decryptionOn, [&] { return view->decryptionSwitch(); }},
      {"bypass segment", nullptr, [&] { return scope().modeSwitch()->segment(ScopeMode::bypass); }},
      {"add button", nullptr, [&] { return scope().addButton(); }},
      {"delete button of a row: asks first", oneAllowedHost, [&] { return scope().deleteButton(0); }},
      {"keychain button: asks first", nullptr, [&] { return view->keychainButton(); }},
      {"help button", nullptr, [&] { return view->helpButton(); }},
      {"manager button", nullptr, [&] { return view->managerButton(); }},
  };
  const auto state = [&] { return pageState(); };
  for (const auto& c : cases) {
    const auto outcomes = test::operateBothWays([&] { freshPage(c.prepare); }, c.find, nullptr, state);
    ASSERT_TRUE(outcomes.found) << c.control;
    EXPECT_EQ(outcomes.afterClick, outcomes.afterAccessibleAction) << c.control;
    EXPECT_NE(outcomes.afterClick, outcomes.before) << c.control << ": the control did something";
  }
  // Choosing the chosen segment again keeps it chosen, however it is chosen.
  const auto chosen = test::operateBothWays([&] { freshPage(nullptr); },
                                            [&] { return scope().modeSwitch()->segment(ScopeMode::allowlist); }, nullptr, state);
  EXPECT_EQ(chosen.afterClick, chosen.before);
  EXPECT_EQ(chosen.afterAccessibleAction, chosen.before);
}

// The segments choose which list is shown: each reads as a page tab, the shown list's selected,
// and a screen reader hears the selection move. Left and Right take the keyboard from one to
// the other without choosing it, so the text typed for the list shown stays; Space chooses.
TEST_F(CertificateViewTest, TheListSegmentsArePageTabsThatArrowsOnlyVisit) {
  showPage();
  QWidget* allow = scope().modeSwitch()->segment(ScopeMode::allowlist);
  QWidget* bypass = scope().modeSwitch()->segment(ScopeMode::bypass);
  for (QWidget* segment : {allow, bypass}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(segment);
    EXPECT_EQ(accessible->role(), QAccessible::PageTab);
    EXPECT_TRUE(accessible->state().selectable);
    EXPECT_EQ(accessible->state().selected, segment == allow);
    EXPECT_FALSE(accessible->state().checked) << "a tab is selected, not ticked";
  }

  QTest::mouseClick(scope().addButton(), Qt::LeftButton);
  type("half.exam");
  scope().setAddingScopeValue(false);  // closed from outside, the text kept
  ASSERT_EQ(scope().newScopeValue(), QStringLiteral("half.exam"));
  QApplication::setActiveWindow(view.get());
  allow->setFocus(Qt::TabFocusReason);
  test::AccessibilityEventRecorder recorder;
  QTest::keyClick(allow, Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), bypass);
  QTest::keyClick(bypass, Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), bypass) << "past the last segment the keyboard stays";
  QTest::keyClick(bypass, Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), allow);
  QTest::keyClick(allow, Qt::Key_Right);
  EXPECT_EQ(scope().scopeMode(), ScopeMode::allowlist) << "an arrow chose the other list";
  EXPECT_EQ(scope().newScopeValue(), QStringLiteral("half.exam")) << "an arrow threw the typed text away";
  EXPECT_TRUE(recorder.eventsOf(QAccessible::SelectionAdd, bypass).empty());

  QTest::keyClick(bypass, Qt::Key_Space);
  EXPECT_EQ(scope().scopeMode(), ScopeMode::bypass);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(bypass)->state().selected);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(allow)->state().selected);
  EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionAdd, bypass).size(), 1u);
  EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionRemove, allow).size(), 1u);
  QTest::keyClick(bypass, Qt::Key_Space);
  EXPECT_EQ(scope().scopeMode(), ScopeMode::bypass) << "chosen again, the segment stays chosen";
  EXPECT_TRUE(static_cast<QAbstractButton*>(bypass)->isChecked());
}

// A wheel step over the switch or a segment, the way scrolling the page passes over them,
// changes nothing and scrolls the page.
TEST_F(CertificateViewTest, TheWheelOverAnUnfocusedControlScrollsThePageInstead) {
  freshPage([&] { model->setMitmAllowlist({"example.com"}); });
  view->resize(960, 500);
  QCoreApplication::processEvents();
  for (QWidget* control : {static_cast<QWidget*>(view->decryptionSwitch()), scope().modeSwitch()->segment(ScopeMode::allowlist),
                           scope().modeSwitch()->segment(ScopeMode::bypass)}) {
    view->scrollArea()->verticalScrollBar()->setValue(0);
    const std::string before = pageState();
    for (const int steps : {-1, 1, -1}) test::turnWheel(control, steps);
    EXPECT_EQ(pageState(), before) << control->accessibleName().toStdString();
    EXPECT_GT(view->scrollArea()->verticalScrollBar()->value(), 0) << control->accessibleName().toStdString();
  }
}

TEST_F(CertificateViewTest, OnlyTheSwitchIsLockedWhileCaptureRuns) {
  showPage();
  model->toggleCapture();
  environment.pump();
  ASSERT_EQ(model->status(), Status::connecting);
  EXPECT_FALSE(view->decryptionSwitch()->isEnabled());
  EXPECT_EQ(view->decryptionSwitch()->toolTip(), qt::localized("请先停止抓包后再修改 HTTPS 解密"));
  EXPECT_EQ(view->stateLineText(), qt::localized("抓包运行中，请先停止抓包后修改"));
  for (auto* button : {view->keychainButton(), view->installButton(), view->checkButton(), view->managerButton(),
                       view->helpButton(), scope().addButton()}) {
    EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  }
  // The lists stay editable and are stored at once while capture runs.
  ASSERT_TRUE(add("example.com"));
  EXPECT_EQ(storedList(TunnelManager::kMITMAllowlistKey), std::vector<std::string>{"example.com"});

  environment.tunnel->finishStart();
  environment.pump();
  ASSERT_EQ(model->status(), Status::connected);
  EXPECT_FALSE(view->decryptionSwitch()->isEnabled());
  model->toggleCapture();
  environment.tunnel->finishStop();
  environment.pump();
  EXPECT_TRUE(view->decryptionSwitch()->isEnabled());
  EXPECT_TRUE(view->decryptionSwitch()->toolTip().isEmpty());
}

TEST_F(CertificateViewTest, TrustStepsFollowTheTrustStateFromTheCheckOnShowing) {
  writeCertificate();
  showPage();
  ASSERT_EQ(environment.certificates->evaluations.size(), 1u) << "the page checks the trust once on showing";
  EXPECT_EQ(view->step(1).detail, qt::localized("尚未生成"));
  EXPECT_FALSE(view->step(1).done);
  EXPECT_EQ(view->fileChip()->text(), qt::localized("尚未生成"));
  EXPECT_EQ(view->installButton()->text(), qt::localized("生成 / 安装"));
  // Locked while checking, yet enabled, so that a keyboard on it stays there.
  EXPECT_TRUE(view->isCheckButtonBusy()) << "drawn locked while checking";
  EXPECT_EQ(view->checkButton()->text(), qt::localized("正在检查"));
  QTest::mouseClick(view->checkButton(), Qt::LeftButton);
  EXPECT_TRUE(host.requests.empty()) << "a press while checking asks for nothing";
  EXPECT_EQ(view->step(2).detail, qt::localized("正在读取系统证书"));
  EXPECT_EQ(view->step(3).detail, qt::localized("正在读取系统信任设置"));

  const struct {
    CertificateTrustState state;
    bool installed, trusted;
    const char* keychain;
    const char* trust;
  } cases[] = {
      {CertificateTrustState::installedNotTrusted(), true, false, "已在浏览器证书库或系统证书库中找到证书",
       "需要在证书库中设为受信任的证书颁发机构"},
      {CertificateTrustState::trusted(), true, true, "已在浏览器证书库或系统证书库中找到证书", "系统已设置为始终信任"},
      {CertificateTrustState::unavailable("坏文件"), false, false, "无法读取系统证书状态", "无法读取系统信任设置"},
      {CertificateTrustState::notInstalled(), false, false, "尚未在浏览器证书库或系统证书库中找到证书",
       "安装后需要手动设为始终信任"},
  };
  for (const auto& c : cases) {
    environment.certificates->evaluations.back().completion(Evaluation{c.state, true});
    EXPECT_FALSE(view->isCheckButtonBusy());
    EXPECT_EQ(view->step(2).done, c.installed) << c.keychain;
    EXPECT_EQ(view->step(3).done, c.trusted) << c.trust;
    EXPECT_EQ(view->step(2).detail, qt::localized(c.keychain));
    EXPECT_EQ(view->step(3).detail, qt::localized(c.trust));
    QTest::mouseClick(view->checkButton(), Qt::LeftButton);
    ASSERT_EQ(host.cases().back(), C::checkTrust);
    host.confirmLast();
  }
  environment.certificates->evaluations.back().completion(Evaluation{CertificateTrustState::notInstalled(), true});

  writeProfile();
  emit model->changed();
  EXPECT_TRUE(view->step(1).done);
  EXPECT_EQ(view->fileChip()->text(), qt::localized("已生成"));
  EXPECT_EQ(view->fileChip()->fill(), nimbraGreen());
  EXPECT_EQ(view->captionText(), qt::localized("证书安装文件已生成 · 仍需在系统中手动设为始终信任"));
  QTest::mouseClick(view->installButton(), Qt::LeftButton);
  EXPECT_EQ(host.cases().back(), C::reinstallCertificate);
  QTest::mouseClick(view->keychainButton(), Qt::LeftButton);
  EXPECT_EQ(host.cases().back(), C::openKeychain);
}

// Installing reaches the browsers' databases at once and the system store only with an
// administrator's consent: the steps and the card's caption name the stores that trust the root,
// and only a root that all of them trust reads as trusted by the system. While the trust is being
// read, the caption claims nothing about it.
TEST_F(CertificateViewTest, StepsAndCaptionNameTheStoresThatTrustTheRoot) {
  using TrustedBy = CertificateTrustState::TrustedBy;
  writeCertificate();
  writeProfile();
  showPage();
  ASSERT_EQ(environment.certificates->evaluations.size(), 1u);
  EXPECT_EQ(view->captionText(), qt::localized("证书安装文件已生成"));
  const struct {
    CertificateTrustState state;
    const char* trust;
    const char* caption;
  } cases[] = {
      {CertificateTrustState::trusted(TrustedBy::browsers), "浏览器证书库已信任；系统证书库尚未信任",
       "证书安装文件已生成 · 浏览器证书库已信任，系统证书库尚未信任"},
      {CertificateTrustState::trusted(TrustedBy::system), "系统证书库已信任；浏览器证书库尚未信任",
       "证书安装文件已生成 · 系统证书库已信任，浏览器证书库尚未信任"},
      {CertificateTrustState::trusted(TrustedBy::browsersAndSystem), "系统已设置为始终信任",
       "证书安装文件已生成 · 系统已设置为始终信任"},
      {CertificateTrustState::installedNotTrusted(), "需要在证书库中设为受信任的证书颁发机构",
       "证书安装文件已生成 · 仍需在系统中手动设为始终信任"},
      // Why the trust cannot be read is what the card says of it.
      {CertificateTrustState::unavailable("坏文件"), "无法读取系统信任设置", "坏文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.state));
    environment.certificates->evaluations.back().completion(Evaluation{c.state, true});
    EXPECT_EQ(view->step(3).detail, qt::localized(c.trust));
    EXPECT_EQ(view->step(3).done, c.state.kind() == CertificateTrustState::Kind::trusted);
    EXPECT_EQ(view->captionText(), qt::localized(c.caption));
    QTest::mouseClick(view->checkButton(), Qt::LeftButton);
    host.confirmLast();
    EXPECT_EQ(view->captionText(), qt::localized("证书安装文件已生成")) << "while checking";
  }
}

// A data folder or a certificate file that cannot be read is no certificate not generated yet:
// the card says which folder or file and why, and the chip, the first step and the manager sheet
// say it cannot be read rather than that nothing was generated.
TEST_F(CertificateViewTest, WhatCannotBeReadIsSaidOnTheCardNotTakenForNoCertificate) {
  const auto certificate = environment.dataFolder / "Nimbra-Root-CA.cer";
  const auto fileWords = QString::fromStdString("无法读取文件“" + PathRefusalText::displayedPath(certificate) +
                                                "”：这个位置是一个文件夹，不是文件");
  const auto folderWords = QString::fromStdString(test::FakeCaptureTunnel::unavailableDataFolderError().localizedDescription());
  const struct {
    const char* what;
    std::function<void()> arrange;
    bool profile;      // the installation file is there
    QString chip;      // when it is not
    QString caption;
  } cases[] = {
      {"the data folder refused", [&] { environment.tunnel->folder.reset(); }, false, qt::localized("无法读取"), folderWords},
      {"a folder in the certificate file's place",
       [&] {
         std::filesystem::create_directory(certificate);
         writeProfile();
       },
       true, QString(), fileWords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    freshPage(c.arrange);
    EXPECT_TRUE(environment.certificates->evaluations.empty()) << "no store is asked";
    EXPECT_EQ(view->captionText(), c.caption);
    EXPECT_EQ(view->step(1).done, c.profile);
    EXPECT_EQ(view->step(1).detail, c.profile ? qt::localized("证书安装文件已生成") : c.chip);
    EXPECT_EQ(view->fileChip()->text(), c.profile ? qt::localized("已生成") : c.chip);
    EXPECT_EQ(view->step(2).detail, qt::localized("无法读取系统证书状态"));
    EXPECT_EQ(view->step(3).detail, qt::localized("无法读取系统信任设置"));
    QTest::mouseClick(view->managerButton(), Qt::LeftButton);
    auto* sheet = view->managerSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->card(0).value, c.profile ? qt::localized("已生成") : c.chip);
    EXPECT_EQ(sheet->subtitle(), qt::localized("无法读取信任状态"));
    EXPECT_EQ(sheet->detail(), c.caption);
    std::filesystem::remove_all(certificate);
    environment.tunnel->folder = environment.dataFolder.path();
  }
}

// A check asked for with the button is heard starting, by the button's new label told as it
// changes, and ending with its result, as the trust steps now say it: what is not done yet, or, all
// done, which stores trust the root. The check when the page comes on screen is only shown.
TEST_F(CertificateViewTest, ACheckAskedForIsHeardWithItsResult) {
  using TrustedBy = CertificateTrustState::TrustedBy;
  writeCertificate();
  writeProfile();
  test::AccessibilityEventRecorder recorder;
  showPage();
  environment.certificates->evaluations.back().completion(Evaluation{CertificateTrustState::notInstalled(), true});
  EXPECT_EQ(recorder.announcements(), QStringList()) << "the check on showing";
  const struct {
    CertificateTrustState state;
    const char* heard;
  } cases[] = {
      {CertificateTrustState::trusted(TrustedBy::browsers), "浏览器证书库已信任；系统证书库尚未信任"},
      {CertificateTrustState::trusted(TrustedBy::browsersAndSystem), "系统已设置为始终信任"},
      {CertificateTrustState::installedNotTrusted(), "需要在证书库中设为受信任的证书颁发机构"},
      {CertificateTrustState::notInstalled(), "尚未在浏览器证书库或系统证书库中找到证书 安装后需要手动设为始终信任"},
      {CertificateTrustState::unavailable("坏文件"), "无法读取系统证书状态 无法读取系统信任设置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.state));
    recorder.clear();
    QTest::mouseClick(view->checkButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.announcements(), QStringList()) << "asked, not yet confirmed";
    host.confirmLast();
    QCoreApplication::processEvents();
    const auto renamed = recorder.eventsOf(QAccessible::NameChanged, view->checkButton());
    ASSERT_FALSE(renamed.empty()) << "the button's new label is not told";
    EXPECT_EQ(renamed.back().name, qt::localized("正在检查"));
    EXPECT_EQ(recorder.announcements(), QStringList()) << "the new label is heard once, as the button's name";
    environment.certificates->evaluations.back().completion(Evaluation{c.state, true});
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.announcements(), (QStringList{c.heard}));
  }
  // A check that no press asked for (the one that follows an installation) is not announced.
  recorder.clear();
  model->checkCertificateTrust();
  environment.certificates->evaluations.back().completion(Evaluation{CertificateTrustState::trusted(), true});
  QCoreApplication::processEvents();
  EXPECT_EQ(recorder.announcements(), QStringList());
}

// The trust steps are a list whose items the keyboard reaches, each read as what the step shows;
// no stop of the page is read as nothing.
TEST_F(CertificateViewTest, TheTrustStepsAreItemsTheKeyboardReaches) {
  writeCertificate();
  showPage();
  environment.certificates->evaluations.back().completion(Evaluation{CertificateTrustState::installedNotTrusted(), true});
  const auto stops = nimbraTabStopsOf(view.get());
  const auto check = std::find(stops.begin(), stops.end(), view->checkButton());
  ASSERT_NE(check, stops.end());
  ASSERT_GE(check - stops.begin(), 3);
  for (int number = 1; number <= 3; ++number) {
    QWidget* row = view->stepRow(number);
    EXPECT_EQ(stops[static_cast<std::size_t>(check - stops.begin() - 4 + number)], row)
        << "step " << number << " comes before the check button, in order";
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    const auto step = view->step(number);
    EXPECT_EQ(item->text(QAccessible::Name), QString::number(number) + " " + step.title + " " + step.detail);
    QAccessibleInterface* list = item->parent();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), qt::localized("信任状态"));
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(view->stepRow(2))->text(QAccessible::Name),
            "2 安装到证书库 已在浏览器证书库或系统证书库中找到证书");
  EXPECT_EQ(test::rolelessTabStops(view.get()).join(u'\n').toStdString(), "");
}

// A screen reader places a list item among its list's children ("2 of 3"): the list holds the
// three steps and nothing else, the lines between them drawn, not listed.
TEST_F(CertificateViewTest, EachTrustStepIsToldAtItsPlaceAmongTheThree) {
  writeCertificate();
  showPage();
  environment.certificates->evaluations.back().completion(Evaluation{CertificateTrustState::installedNotTrusted(), true});
  for (int number = 1; number <= 3; ++number) {
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(view->stepRow(number));
    QAccessibleInterface* list = item->parent();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->childCount(), 3) << "step " << number;
    EXPECT_EQ(list->indexOfChild(item), number - 1) << "step " << number;
    EXPECT_EQ(list->child(number - 1)->object(), view->stepRow(number)) << "step " << number;
  }
}

// A sheet dismissed tells a screen reader nothing on its way out, neither of itself nor of what it
// holds: each event about it would be read once it is deleted, of an object no longer there.
TEST_F(CertificateViewTest, ADismissedSheetTellsNothingOfItselfOnItsWayOut) {
  writeCertificate();
  showPage();
  test::AccessibilityEventRecorder recorder;
  for (const bool help : {true, false}) {
    SCOPED_TRACE(help ? "help" : "manager");
    help ? view->setShowingHelp(true) : view->setShowingManager(true);
    QCoreApplication::processEvents();
    recorder.clear();
    help ? view->setShowingHelp(false) : view->setShowingManager(false);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "");
  }
}

// Text put into the scope editor's field without a key (a screen reader's paste, voice control)
// is an edit: the entry to add and its verdict follow it.
TEST_F(CertificateViewTest, TextPutInTheScopeFieldThroughAssistiveTechnologyCountsAsAnEdit) {
  showPage();
  QTest::mouseClick(scope().addButton(), Qt::LeftButton);
  auto* field = scope().editor()->field();
  QAccessibleEditableTextInterface* editable = QAccessible::queryAccessibleInterface(field)->editableTextInterface();
  ASSERT_TRUE(editable);
  editable->replaceText(0, -1, QStringLiteral("api.example.com"));
  EXPECT_EQ(scope().newScopeValue(), QStringLiteral("api.example.com"));
  EXPECT_TRUE(scope().editor()->addButton()->isEnabled());
  editable->insertText(0, QStringLiteral("bad host "));
  EXPECT_EQ(scope().newScopeValue(), QStringLiteral("bad host api.example.com"));
  EXPECT_FALSE(scope().editor()->addButton()->isEnabled()) << scope().editor()->hintText().toStdString();
  editable->deleteText(0, 9);
  QTest::mouseClick(scope().editor()->addButton(), Qt::LeftButton);
  EXPECT_EQ(model->mitmAllowlist(), QStringList{"api.example.com"});
}

// The manager's actions close it, ask for their confirmation on a later turn, and, once
// confirmed, reach the certificate services; their outcome is reported.
TEST_F(CertificateViewTest, ManagerActionsReachTheServicesAndReportTheirOutcome) {
  showPage();
  auto& certificates = *environment.certificates;
  auto openManager = [&] {
    QTest::mouseClick(view->managerButton(), Qt::LeftButton);
    EXPECT_TRUE(view->isShowingManager());
    return view->managerSheet();
  };
  auto settle = [] { QCoreApplication::processEvents(); };

  auto* sheet = openManager();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->subtitle(), CertificateTrustState::filesMissing().title());
  EXPECT_EQ(sheet->card(0).value, qt::localized("尚未生成"));
  QTest::mouseClick(sheet->installButton(), Qt::LeftButton);
  EXPECT_FALSE(view->isShowingManager());
  EXPECT_TRUE(host.requests.empty()) << "the confirmation follows on a later turn";
  settle();
  ASSERT_EQ(host.cases(), std::vector<C>{C::generateCertificate});
  host.confirmLast();
  ASSERT_EQ(certificates.installs.size(), 1u);
  EXPECT_EQ(certificates.installs[0].folder, environment.dataFolder.path());
  certificates.installs[0].completion({QString("导入失败"), std::nullopt});
  EXPECT_EQ(model->alertMessage(), QString("导入失败"));
  EXPECT_TRUE(view->storeNotice()->isHidden());
  model->setAlertMessage(std::nullopt);

  QTest::mouseClick(openManager()->keychainButton(), Qt::LeftButton);
  settle();
  certificates.keychainNotice = QString("没有 seahorse");
  host.confirmLast();
  EXPECT_EQ(certificates.keychainOpens, 1);
  EXPECT_EQ(model->alertMessage(), QString("没有 seahorse"));
  model->setAlertMessage(std::nullopt);

  writeCertificate();
  QTest::mouseClick(openManager()->checkButton(), Qt::LeftButton);
  settle();
  host.confirmLast();
  ASSERT_EQ(certificates.evaluations.size(), 1u);
  sheet = openManager();
  EXPECT_TRUE(sheet->isShowingProgress());
  EXPECT_FALSE(sheet->checkButton()->isEnabled());
  certificates.evaluations[0].completion(Evaluation{CertificateTrustState::trusted(), true});
  EXPECT_FALSE(sheet->isShowingProgress()) << "the open sheet follows the check in place";
  EXPECT_EQ(sheet->subtitle(), CertificateTrustState::trusted().title());
  EXPECT_TRUE(sheet->card(1).condition && sheet->card(2).condition && sheet->card(3).condition);
  EXPECT_EQ(sheet->detail(), CertificateTrustState::trusted().detail());

  // Removing the in-app material, then the follow-up that takes the root out of the stores.
  model->setEnableMITM(true);
  QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(host.cases(), std::vector<C>{C::removeLocalCertificate});
  host.confirmLast();
  EXPECT_FALSE(model->enableMITM());
  ASSERT_EQ(certificates.removals.size(), 1u);
  certificates.removals[0].completion({true, std::nullopt, false, CertificateTrustState::filesMissing()});
  EXPECT_TRUE(host.requests.empty());
  environment.advance(std::chrono::milliseconds(80));
  ASSERT_EQ(host.cases(), std::vector<C>{C::finishSystemRootCertificateRemoval});
  host.confirmLast();
  ASSERT_EQ(certificates.trustStoreRemovals.size(), 1u);
  CertificateStoreReport removal;
  removal.operation = CertificateStoreReport::Operation::removal;
  removal.changes = {{trust::TrustStoreChange::Store::systemStore, "/usr/local/share/ca-certificates",
                      trust::TrustStoreChange::Outcome::changed, {}}};
  certificates.trustStoreRemovals[0](removal);
  EXPECT_FALSE(view->storeNotice()->isHidden());
  EXPECT_EQ(view->storeNotice()->title(), qt::localized("已从证书库移除 Nimbra Zorve Root CA"));
  EXPECT_FALSE(model->alertMessage());

  // A failed removal has no follow-up; the manager's own removal button asks first as well.
  QTest::mouseClick(openManager()->trustStoreButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(host.cases(), std::vector<C>{C::finishSystemRootCertificateRemoval});
  host.requests.clear();
  QTest::mouseClick(openManager()->deleteButton(), Qt::LeftButton);
  settle();
  host.confirmLast();
  certificates.removals[1].completion({false, QString("私钥未能移除"), true, std::nullopt});
  environment.advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(host.requests.empty());
  EXPECT_EQ(model->alertMessage(), QString("私钥未能移除"));
}

// The result of an installation stays on the page until closed: a row per store, the system
// store's commands selectable and copied by their button.
TEST_F(CertificateViewTest, StoreNoticeNamesEachStoreAndCopiesTheSystemStoreCommands) {
  showPage();
  auto* notice = view->storeNotice();
  EXPECT_TRUE(notice->isHidden());
  QTest::mouseClick(view->installButton(), Qt::LeftButton);
  host.confirmLast();
  const auto report = test::dismissedInstallation(environment.dataFolder.path());
  test::AccessibilityEventRecorder recorder;
  environment.certificates->installs.at(0).completion({std::nullopt, report});
  QCoreApplication::processEvents();
  ASSERT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->title(), qt::localized("部分证书库未能装入 Nimbra Zorve Root CA"));
  // The report is heard as it comes: the title, then each store with what was done there or why
  // it was left as it was.
  EXPECT_EQ(recorder.announcements(), QStringList{notice->title() + " " + notice->rows().join(" ")});
  EXPECT_TRUE(recorder.announcements().value(0).contains("系统证书库 /usr/local/share/ca-certificates：未更改：管理员授权窗口已被关闭"))
      << recorder.announcements().value(0).toStdString();
  EXPECT_EQ(notice->rows(), (QStringList{
                                "用户证书库 ~/.pki/nssdb：已设为受信任的根证书",
                                "Firefox 配置文件 ~/.config/mozilla/firefox/k3j2l1x9.default-esr：已设为受信任的根证书",
                                // certutil's English stays out of the Chinese window.
                                "Firefox 配置文件 ~/.mozilla/firefox/w8e7r6t5.default-release：未更改：certutil 没有完成这项更改",
                                "系统证书库 /usr/local/share/ca-certificates：未更改：管理员授权窗口已被关闭",
                            }));
  const QString commands = report.systemStoreCommands.join(u'\n');
  EXPECT_EQ(notice->commandsText(), commands);
  int selectable = 0;
  for (auto* label : notice->findChildren<QLabel*>()) {
    if (label->text() == commands && (label->textInteractionFlags() & Qt::TextSelectableByMouse)) ++selectable;
  }
  EXPECT_EQ(selectable, 1) << "the commands can be selected and copied as they stand";
  // A screen reader reads the commands themselves, introduced by the line above them.
  QAccessibleInterface* commandsText = nullptr;
  for (auto* label : notice->findChildren<QLabel*>())
    if (label->text() == commands) commandsText = QAccessible::queryAccessibleInterface(label);
  ASSERT_TRUE(commandsText);
  EXPECT_EQ(commandsText->text(QAccessible::Name), commands);
  EXPECT_EQ(commandsText->text(QAccessible::Description), report.commandsIntroduction());
  QTest::mouseClick(notice->copyButton(), Qt::LeftButton);
  EXPECT_EQ(environment.clipboard->text, commands);
  EXPECT_EQ(notice->copyButton()->text(), qt::localized("已复制"));
  environment.advance(std::chrono::milliseconds(1800));
  EXPECT_EQ(notice->copyButton()->text(), qt::localized("复制命令"));

  setInterfaceLanguage("en");
  emit model->appliedInterfaceLanguageChanged();
  EXPECT_EQ(notice->title().toStdString(), "Some certificate stores did not get Nimbra Zorve Root CA");
  setInterfaceLanguage("zh-Hans");

  QTest::mouseClick(notice->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(notice->isHidden());
  EXPECT_FALSE(model->certificateStoreReport());
}

TEST_F(CertificateViewTest, ManagerLocksOnlyTheDeletionWhileCaptureRuns) {
  showPage();
  model->toggleCapture();
  environment.pump();
  QTest::mouseClick(view->managerButton(), Qt::LeftButton);
  auto* sheet = view->managerSheet();
  EXPECT_FALSE(sheet->deleteButton()->isEnabled());
  EXPECT_EQ(sheet->systemRootText(), qt::localized("请先停止抓包，再管理证书材料"));
  for (auto* button : {sheet->checkButton(), sheet->keychainButton(), sheet->installButton(), sheet->trustStoreButton()}) {
    EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  }
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(view->isShowingManager());
  QCoreApplication::processEvents();
  EXPECT_TRUE(host.requests.empty()) << "the close button only closes";
}

TEST_F(CertificateViewTest, HelpSheetShortcutsCloseItThenAsk) {
  showPage();
  QTest::mouseClick(view->helpButton(), Qt::LeftButton);
  ASSERT_TRUE(view->helpSheet());
  EXPECT_TRUE(view->helpSheet()->texts().join('\n').contains("白名单为空时"))
      << "the help says what an empty allow list decrypts";
  QTest::mouseClick(view->helpSheet()->keychainButton(), Qt::LeftButton);
  EXPECT_FALSE(view->isShowingHelp());
  QCoreApplication::processEvents();
  EXPECT_EQ(host.cases(), std::vector<C>{C::openKeychain});

  QTest::mouseClick(view->helpButton(), Qt::LeftButton);
  QTest::mouseClick(view->helpSheet()->checkButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.cases(), (std::vector<C>{C::openKeychain, C::checkTrust}));

  for (auto close : {+[](CertificateHelpSheet& s) -> QAbstractButton* { return s.doneButton(); },
                     +[](CertificateHelpSheet& s) -> QAbstractButton* { return s.closeButton(); }}) {
    QTest::mouseClick(view->helpButton(), Qt::LeftButton);
    QTest::mouseClick(close(*view->helpSheet()), Qt::LeftButton);
    EXPECT_FALSE(view->isShowingHelp());
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(host.requests.size(), 2u);
}

// The page, its add editor and both sheets in the page area of the smallest window, in every
// language: every control is named and no text is cut.
TEST_F(CertificateViewTest, EveryStateFitsTheSmallestWindowInEveryLanguage) {
  const std::pair<const char*, std::function<void()>> states[] = {
      {"page", [] {}},
      {"editor", [&] { QTest::mouseClick(scope().addButton(), Qt::LeftButton); }},
      {"help", [&] { QTest::mouseClick(view->helpButton(), Qt::LeftButton); }},
      {"manager", [&] { QTest::mouseClick(view->managerButton(), Qt::LeftButton); }},
      {"store notice",
       [&] {
         model->installCertificate();
         environment.certificates->installs.back().completion(
             {std::nullopt, test::dismissedInstallation(environment.dataFolder.path())});
       }},
      // The longest step and caption texts.
      {"trusted by the browsers only",
       [&] {
         writeCertificate();
         writeProfile();
         model->checkCertificateTrust();
         environment.certificates->evaluations.back().completion(
             Evaluation{CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers), true});
       }},
      // The longest caption: why the data folder cannot be used.
      {"data folder refused",
       [&] {
         environment.tunnel->folder.reset();
         model->checkCertificateTrust();
       }},
  };
  for (const auto language : kInterfaceLanguageCodes) {
    setInterfaceLanguage(language);
    for (const auto& [state, open] : states) {
      environment.tunnel->folder = environment.dataFolder.path();
      for (const char* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.mobileconfig"})
        std::filesystem::remove(environment.dataFolder / name);
      showPage();
      open();
      QCoreApplication::processEvents();
      const std::string where = std::string(language) + " " + state;
      EXPECT_EQ(test::unnamedControls(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::cutTexts(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::unreadableTexts(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::strayWheelChanges(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::pickersWithoutReadableChoice(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::labelsHidingTheirText(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::itemsWithoutSelection(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::bypassingToggles(view.get()).join(u'\n').toStdString(), "") << where;
    }
  }
  setInterfaceLanguage("zh-Hans");
}

}  // namespace
}  // namespace nimbra
