// The window used with the keyboard alone, as a screen reader user meets it: the focus stays on
// its page when the control that has it goes away, focus events name only what the keyboard is
// on, accessible names follow the language at once, Return and Esc do what they say, and the
// focus can be seen on every control in both colour schemes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDBusConnection>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "app/CaptureFileReader.h"
#include "localization/Localization.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/PeerDBusConnection.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "tests/ui/sessions/CapturedSessionsFixture.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/certificates/CertificateSheetFrame.h"
#include "ui/certificates/CertificateStoreNotice.h"
#include "ui/certificates/CertificateView.h"
#include "ui/certificates/ScopeSection.h"
#include "ui/dashboard/DecryptionStatusCard.h"
#include "ui/kit/CaptureExportConfirmation.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraTabOrder.h"
#include "ui/kit/accessibility/NimbraAtSpiFocus.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/rules/RuleEditorPane.h"
#include "ui/rules/RuleListHeader.h"
#include "ui/rules/RulesPageController.h"
#include "ui/rules/RulesView.h"
#include "ui/sessions/SessionListModel.h"
#include "ui/sessions/SessionListPanel.h"
#include "ui/sessions/SessionsPageState.h"
#include "ui/sessions/SessionsView.h"
#include "ui/sessions/AllTransactionsPopover.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/TransactionNavigatorCard.h"
#include "ui/sessions/SessionDetailTabBar.h"
#include "ui/sessions/payload/PayloadPresentationPicker.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"
#include "ui/rules/RuleRow.h"
#include "ui/rules/RuleRowsView.h"
#include "ui/rules/RuleTable.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/NimbraGlobalStatusBar.h"
#include "ui/shell/NimbraLegalOverlay.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraSidebar.h"

namespace nimbra {
namespace {

// A screen reader listening on the desktop's bus while it lives: the platform's accessibility on
// and the kit's focus changes sent on a bus of the test's own, put back even when a test stops
// early, so no later test sends on a connection gone.
class ScreenReaderOnTheBus {
 public:
  explicit ScreenReaderOnTheBus(const QString& name) : bus_(name) {
    if (bus_.isConnected()) NimbraAtSpiFocus::sendOn(bus_.served());
  }
  ~ScreenReaderOnTheBus() { NimbraAtSpiFocus::sendOn(QDBusConnection(QStringLiteral("nimbra-no-connection"))); }
  ScreenReaderOnTheBus(const ScreenReaderOnTheBus&) = delete;
  ScreenReaderOnTheBus& operator=(const ScreenReaderOnTheBus&) = delete;

  bool isConnected() const { return bus_.isConnected(); }
  const QString& error() const { return bus_.error(); }

 private:
  test::PlatformAccessibilityOn listening_;
  testing::PeerDBusConnection bus_;
};

using namespace std::chrono_literals;
using Layer = NimbraOverlayHost::Layer;

bool holds(const QWidget* outer, const QWidget* inner) {
  return outer && inner && (outer == inner || outer->isAncestorOf(inner));
}

QString describe(const QWidget* widget) { return widget ? test::describeWidget(widget) : QStringLiteral("nothing"); }

// The real window over the test capture file (six sessions), the real pages and overlays, with
// the model's services faked.
class KeyboardWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { NimbraAppearance::instance().setReduceMotion(true); }
  void TearDown() override {
    log.reset();
    root.reset();
    NimbraAppearance::instance().setReduceMotion(false);
    NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system);
    setInterfaceLanguage("zh-Hans");
  }

  void open(bool consentOnRecord = true) {
    consent = consentOnRecord;
    sessions = test::writeCapturedSessions(environment.dataFolder.path());
    auto dependencies = environment.dependencies();
    dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*environment.mainThread);
    NimbraOverlayTable overlays = nimbraOverlayTable();
    overlays.hasAcceptedCurrentLegalVersion = [this] { return consent; };
    overlays.recordLegalConsent = [this](NimbraAppModel&) { consent = true; };
    root = std::make_unique<NimbraRootView>(std::move(dependencies), nullptr, nimbraPageTable(), overlays);
    root->resize(1500, 960);
    root->show();
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    if (consent) {
      ASSERT_TRUE(environment.pumpUntil([&] { return model().sessions().size() == 6; }));
    }
    log = std::make_unique<test::AccessibilityEventRecorder>();
  }

  NimbraAppModel& model() { return root->model(); }
  NimbraOverlayHost& host() { return root->overlayHost(); }
  QWidget* page() { return root->currentPage(); }
  template <class Page>
  Page* pageAs() {
    return qobject_cast<Page*>(page());
  }
  void show(NimbraSection section) {
    model().setSelectedSection(section);
    settle();
  }
  static QWidget* focus() { return QApplication::focusWidget(); }

  // The visible widget under `within` that a screen reader names `name`: a control, unless
  // `anyWidget`.
  static QWidget* control(QWidget* within, const QString& name, bool anyWidget = false) {
    for (QWidget* widget : within->findChildren<QWidget*>()) {
      if (!widget->isVisible() || (!anyWidget && widget->focusPolicy() == Qt::NoFocus)) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      if (accessible && accessible->text(QAccessible::Name) == name) return widget;
    }
    return nullptr;
  }
  QWidget* control(const QString& name) { return control(root.get(), name); }

  // The keyboard's way to a control: Tab brings it there.
  static void reach(QWidget* control) {
    ASSERT_NE(control, nullptr);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focus(), control) << describe(control).toStdString();
  }
  static void type(Qt::Key key) {
    ASSERT_NE(focus(), nullptr);
    QTest::keyClick(focus(), key);
  }
  // Lets posted work, the model's main-thread work and the pages' background work come back.
  // Controls the pages let go of are deleted, as the event loop would.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      environment.pump();
    }
  }
  void waitFor(const std::function<bool()>& done) {
    ASSERT_TRUE(QTest::qWaitFor([&] {
      environment.pump();
      return done();
    }, 10000));
  }

  // The sessions page on a session with three transactions, its detail parsed.
  SessionsView* showShopSession() {
    show(NimbraSection::sessions);
    model().setSelectedSessionID(sessions.shop);
    settle();
    auto* view = pageAs<SessionsView>();
    waitFor([&] { return control(QStringLiteral("下一个事务")) != nullptr; });
    return view;
  }

  test::AppModelTestEnvironment environment;
  test::CapturedSessions sessions;
  bool consent = true;
  std::unique_ptr<NimbraRootView> root;
  std::unique_ptr<test::AccessibilityEventRecorder> log;
};

// --- The focus stays on its page ------------------------------------------------------------

// Each control that goes away or is disabled under the keyboard when it is used, acted on by
// the keyboard alone.
enum class Vanishing {
  copyDisplayedContent,
  clearSearch,
  nextTransactionAtTheLast,
  stepperAtItsLimit,
  startTrustCheck,
  confirmApply,
  confirmRestore,
  deleteScopeEntry,
};

std::string nameOf(Vanishing vanishing) {
  switch (vanishing) {
    case Vanishing::copyDisplayedContent: return "CopyDisplayedContent";
    case Vanishing::clearSearch: return "ClearSearch";
    case Vanishing::nextTransactionAtTheLast: return "NextTransactionAtTheLast";
    case Vanishing::stepperAtItsLimit: return "StepperAtItsLimit";
    case Vanishing::startTrustCheck: return "StartTrustCheck";
    case Vanishing::confirmApply: return "ConfirmApply";
    case Vanishing::confirmRestore: return "ConfirmRestore";
    case Vanishing::deleteScopeEntry: return "DeleteScopeEntry";
  }
  return {};
}

class FocusStaysOnItsPage : public KeyboardWindowTest, public ::testing::WithParamInterface<Vanishing> {
 protected:
  // Puts the keyboard on the control, uses it, and lets what it started finish.
  void use() {
    switch (GetParam()) {
      case Vanishing::copyDisplayedContent:
        showShopSession();
        reach(control(QStringLiteral("复制当前显示内容")));
        type(Qt::Key_Space);
        return;
      case Vanishing::clearSearch: {
        show(NimbraSection::sessions);
        reach(control(QStringLiteral("搜索 IP、域名、端口或内容")));
        QTest::keyClicks(focus(), QStringLiteral("shop"));
        settle();
        reach(control(QStringLiteral("清空搜索内容")));
        type(Qt::Key_Space);
        settle();
        return;
      }
      case Vanishing::nextTransactionAtTheLast:
        showShopSession();
        reach(control(QStringLiteral("下一个事务")));
        for (int i = 0; i < 2; ++i) type(Qt::Key_Space);
        settle();
        return;
      case Vanishing::stepperAtItsLimit: {
        show(NimbraSection::settings);
        pageAs<SettingsView>()->selectCategory(SettingsCategory::files);
        settle();
        QWidget* minus = control(QStringLiteral("减少 10 MB"));
        reach(minus);
        for (int i = 0; i < 1000 && minus->isEnabled(); ++i) QTest::keyClick(minus, Qt::Key_Space);
        ASSERT_FALSE(minus->isEnabled());
        settle();
        return;
      }
      case Vanishing::startTrustCheck:
        nimbra::testing::replaceFile(environment.dataFolder.path() / "Nimbra-Root-CA.cer", "DER bytes");
        show(NimbraSection::certificates);
        // The check on showing ends, so the button can be pressed again.
        ASSERT_EQ(environment.certificates->evaluations.size(), 1u);
        environment.certificates->evaluations.back().completion({CertificateTrustState::notInstalled(), true});
        settle();
        reach(control(QStringLiteral("检查信任状态")));
        type(Qt::Key_Space);
        ASSERT_NE(host().overlay(Layer::certificate), nullptr);
        type(Qt::Key_Return);  // "开始检查"
        environment.advance(NimbraOverlayHost::kCertificateActionDelay);
        settle();
        ASSERT_EQ(environment.certificates->evaluations.size(), 2u) << "the check runs";
        return;
      case Vanishing::confirmApply:
      case Vanishing::confirmRestore:
        show(NimbraSection::settings);
        reach(control(GetParam() == Vanishing::confirmApply ? QStringLiteral("应用") : QStringLiteral("恢复默认设置")));
        type(Qt::Key_Space);
        ASSERT_NE(host().overlay(Layer::settings), nullptr);
        type(Qt::Key_Return);  // "确定应用" / "确定恢复"
        environment.advance(NimbraOverlayHost::kSettingsActionDelay);
        settle();
        return;
      case Vanishing::deleteScopeEntry: {
        show(NimbraSection::certificates);
        ScopeSection* scope = pageAs<CertificateView>()->scopeSection();
        for (const char* entry : {"a.example.test", "b.example.test"}) {
          scope->setNewScopeValue(QString::fromLatin1(entry));
          ASSERT_TRUE(scope->addScopeEntry());
        }
        settle();
        reach(scope->deleteButton(1));
        type(Qt::Key_Space);
        QMessageBox* alert = scope->deletionAlert();
        ASSERT_NE(alert, nullptr);
        settle();
        QAbstractButton* remove = nullptr;
        for (QAbstractButton* button : alert->buttons())
          if (alert->buttonRole(button) == QMessageBox::DestructiveRole) remove = button;
        ASSERT_NE(remove, nullptr);
        remove->setFocus(Qt::TabFocusReason);
        type(Qt::Key_Space);
        settle();
        QApplication::setActiveWindow(root.get());
        settle();
        ASSERT_EQ(scope->currentScopeList(), QStringList{QStringLiteral("a.example.test")});
        return;
      }
    }
  }
};

TEST_P(FocusStaysOnItsPage, WhenTheControlWithTheKeyboardGoesAway) {
  open();
  use();
  if (HasFatalFailure()) return;
  QWidget* now = focus();
  ASSERT_NE(now, nullptr) << "the keyboard is nowhere";
  EXPECT_TRUE(holds(page(), now)) << "the keyboard left the page for " << describe(now).toStdString();
  EXPECT_TRUE(now->isVisible() && now->isEnabled()) << describe(now).toStdString();
  // What a screen reader was told matches: the page's controls and the overlay's, never the
  // sidebar or the status bar.
  for (const auto& event : log->focusEvents()) {
    auto* widget = qobject_cast<QWidget*>(event.object.data());
    EXPECT_FALSE(holds(root->sidebar(), widget) || holds(root->statusBar(), widget))
        << "a focus event named " << event.name.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, FocusStaysOnItsPage,
                         ::testing::Values(Vanishing::copyDisplayedContent, Vanishing::clearSearch,
                                           Vanishing::nextTransactionAtTheLast, Vanishing::stepperAtItsLimit,
                                           Vanishing::startTrustCheck, Vanishing::confirmApply,
                                           Vanishing::confirmRestore, Vanishing::deleteScopeEntry),
                         [](const ::testing::TestParamInfo<Vanishing>& info) { return nameOf(info.param); });

// The certificate page's buttons that start an operation keep the keyboard through their
// confirmation and the operation, even while the operation locks them; a screen reader hears of
// nothing else, and is told each new label of the button the keyboard is on as it changes.
TEST_F(KeyboardWindowTest, ConfirmingTheTrustCheckKeepsTheKeyboardOnItsButton) {
  open();
  nimbra::testing::replaceFile(environment.dataFolder.path() / "Nimbra-Root-CA.cer", "DER bytes");
  show(NimbraSection::certificates);
  ASSERT_EQ(environment.certificates->evaluations.size(), 1u);
  environment.certificates->evaluations.back().completion({CertificateTrustState::notInstalled(), true});
  settle();
  QWidget* check = control(QStringLiteral("检查信任状态"));
  reach(check);
  log->clear();
  type(Qt::Key_Space);
  ASSERT_NE(host().overlay(Layer::certificate), nullptr);
  type(Qt::Key_Return);  // "开始检查"
  settle();
  environment.advance(NimbraOverlayHost::kCertificateActionDelay);
  settle();
  ASSERT_EQ(environment.certificates->evaluations.size(), 2u) << "the check runs";
  EXPECT_EQ(focus(), check) << "while checking the keyboard is on " << describe(focus()).toStdString();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(check)->text(QAccessible::Name), QStringLiteral("正在检查"));
  type(Qt::Key_Space);
  settle();
  EXPECT_EQ(host().overlay(Layer::certificate), nullptr) << "a check already running is not asked for again";

  environment.certificates->evaluations.back().completion(
      {CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers), true});
  settle();
  EXPECT_EQ(focus(), check) << describe(focus()).toStdString();
  // Focus events for the confirmation's controls, then for the button again, and for nothing else.
  const auto events = log->focusEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().object, check);
  for (const auto& event : events) {
    auto* widget = qobject_cast<QWidget*>(event.object.data());
    EXPECT_FALSE(widget && widget != check &&
                 (holds(page(), widget) || holds(root->sidebar(), widget) || holds(root->statusBar(), widget)))
        << "a focus event named " << event.name.toStdString() << " (" << event.className.toStdString() << ")";
  }
  // The check is heard starting by the button's new label, told as it changes, and its result as
  // the trust steps say it, not by the button's label.
  QStringList labels;
  for (const auto& event : log->eventsOf(QAccessible::NameChanged, check)) labels << event.name;
  EXPECT_EQ(labels, QStringList({QStringLiteral("正在检查"), QStringLiteral("检查信任状态")}));
  EXPECT_EQ(log->announcements(), QStringList({QStringLiteral("浏览器证书库已信任；系统证书库尚未信任")}));
}

TEST_F(KeyboardWindowTest, AfterInstallingWhatWasDoneInEachStoreIsAnnounced) {
  open();
  show(NimbraSection::certificates);
  QWidget* install = control(QStringLiteral("生成 / 安装"));
  reach(install);
  type(Qt::Key_Space);
  ASSERT_NE(host().overlay(Layer::certificate), nullptr);
  type(Qt::Key_Return);  // "生成 / 安装"
  settle();
  environment.advance(NimbraOverlayHost::kCertificateActionDelay);
  settle();
  ASSERT_EQ(environment.certificates->installs.size(), 1u);
  ASSERT_EQ(focus(), install) << describe(focus()).toStdString();

  // The services wrote the files and trusted the root in every store.
  for (const char* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.mobileconfig"})
    nimbra::testing::replaceFile(environment.dataFolder.path() / name, "bytes");
  CertificateStoreReport report;
  report.changes = {{trust::TrustStoreChange::Store::userDatabase, "/home/u/.pki/nssdb", trust::TrustStoreChange::Outcome::changed, {}},
                    {trust::TrustStoreChange::Store::systemStore, "/usr/local/share/ca-certificates",
                     trust::TrustStoreChange::Outcome::changed, {}}};
  log->clear();
  environment.certificates->installs.back().completion({std::nullopt, report});
  settle();
  EXPECT_EQ(focus(), install) << describe(focus()).toStdString();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(install)->text(QAccessible::Name), QStringLiteral("重新安装"));
  // The new label is told as it changes, once, never the old one again.
  QStringList labels;
  for (const auto& event : log->eventsOf(QAccessible::NameChanged, install)) labels << event.name;
  EXPECT_EQ(labels, QStringList{QStringLiteral("重新安装")});
  // One announcement, on one line: the outcome and what was done in each store, as the page shows
  // it; the button's new label is not added to it.
  EXPECT_EQ(log->announcements(),
            QStringList{QStringLiteral("已安装 Nimbra Zorve Root CA 用户证书库 /home/u/.pki/nssdb：已设为受信任的根证书 "
                                       "Firefox：没有找到带有证书库的配置文件 "
                                       "系统证书库 /usr/local/share/ca-certificates：已设为受信任的根证书")});
  EXPECT_EQ(environment.certificates->evaluations.size(), 1u) << "the installation ends with the trust check";
}

// What a screen reader says of the containers around a control before the control itself when the
// keyboard comes to it from outside them (back from a confirmation): the name of each named one up
// to the window; a named region is read with its loose texts besides, the whole page.
QStringList introducedAround(QWidget* control) {
  QStringList named;
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
  for (QAccessibleInterface* up = accessible ? accessible->parent() : nullptr; up && up->object() != control->window();
       up = up->parent()) {
    if (!up->text(QAccessible::Name).isEmpty()) named << up->text(QAccessible::Name);
  }
  return named;
}

enum class ConfirmedOperation { trustCheck, installation };

class TheResultIsHeardFirst : public KeyboardWindowTest, public ::testing::WithParamInterface<ConfirmedOperation> {};

// After the user confirms the trust check or an installation on the certificates page, the keyboard
// is back on the button that opened the confirmation, and the first thing a screen reader has to
// say after that button is the result: the page around the button is not introduced (its loose
// texts would take a reader 15 s and more), and nothing else takes the focus. Stopping on the page's
// region still reads it by the page's title.
TEST_P(TheResultIsHeardFirst, AfterTheConfirmation) {
  open();
  const bool check = GetParam() == ConfirmedOperation::trustCheck;
  if (check) nimbra::testing::replaceFile(environment.dataFolder.path() / "Nimbra-Root-CA.cer", "DER bytes");
  show(NimbraSection::certificates);
  if (check) {
    // The check on showing ends, so the button can be pressed; without a certificate there is none.
    ASSERT_EQ(environment.certificates->evaluations.size(), 1u);
    environment.certificates->evaluations.back().completion({CertificateTrustState::notInstalled(), true});
    settle();
  }
  QScrollArea* region = pageAs<CertificateView>()->scrollArea();
  reach(region);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(region)->text(QAccessible::Name), QStringLiteral("证书与 HTTPS 解密"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(region)->role(), QAccessible::Pane);

  QWidget* opener = control(check ? QStringLiteral("检查信任状态") : QStringLiteral("生成 / 安装"));
  reach(opener);
  type(Qt::Key_Space);
  ASSERT_NE(host().overlay(Layer::certificate), nullptr);
  log->clear();
  type(Qt::Key_Return);  // "开始检查" / "生成 / 安装"
  settle();
  ASSERT_EQ(focus(), opener) << describe(focus()).toStdString();
  EXPECT_EQ(introducedAround(opener).join(u'|').toStdString(), "") << "the keyboard came back inside the page's region";
  environment.advance(NimbraOverlayHost::kCertificateActionDelay);
  settle();
  QString result;
  if (check) {
    ASSERT_EQ(environment.certificates->evaluations.size(), 2u) << "the check runs";
    environment.certificates->evaluations.back().completion(
        {CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers), true});
    result = QStringLiteral("浏览器证书库已信任；系统证书库尚未信任");
  } else {
    ASSERT_EQ(environment.certificates->installs.size(), 1u);
    for (const char* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.mobileconfig"})
      nimbra::testing::replaceFile(environment.dataFolder.path() / name, "bytes");
    CertificateStoreReport report;
    report.changes = {{trust::TrustStoreChange::Store::userDatabase, "/home/u/.pki/nssdb",
                       trust::TrustStoreChange::Outcome::changed, {}}};
    environment.certificates->installs.back().completion({std::nullopt, report});
    settle();
    // What was done in each store, as the page shows it.
    const CertificateStoreNotice* notice = pageAs<CertificateView>()->storeNotice();
    result = notice->title() + u' ' + notice->rows().join(u' ');
  }
  settle();
  EXPECT_EQ(focus(), opener) << describe(focus()).toStdString();
  EXPECT_EQ(introducedAround(opener).join(u'|').toStdString(), "");
  const auto focused = log->focusEvents();
  ASSERT_FALSE(focused.empty());
  EXPECT_EQ(focused.back().object, opener);
  for (const auto& event : focused) {
    auto* widget = qobject_cast<QWidget*>(event.object.data());
    EXPECT_TRUE(!holds(page(), widget) || widget == opener) << "a focus event named " << event.name.toStdString();
  }
  ASSERT_FALSE(log->announcements().isEmpty());
  EXPECT_EQ(log->announcements().back(), result);
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, TheResultIsHeardFirst,
                         ::testing::Values(ConfirmedOperation::trustCheck, ConfirmedOperation::installation),
                         [](const ::testing::TestParamInfo<ConfirmedOperation>& info) {
                           return info.param == ConfirmedOperation::trustCheck ? std::string("TrustCheck")
                                                                               : std::string("Installation");
                         });

// --- Focus events name only what the keyboard is on -------------------------------------------

struct Opener {
  const char* what;
  NimbraSection section;
  const char* control;
};

class NoFocusEventBeneathAnOverlay : public KeyboardWindowTest, public ::testing::WithParamInterface<Opener> {};

// The page's control opens its confirmation or guide with Space; from then on every focus event
// names a control of the overlay, up to the one that has the keyboard.
TEST_P(NoFocusEventBeneathAnOverlay, WhenItOpens) {
  open();
  show(GetParam().section);
  reach(control(QString::fromUtf8(GetParam().control)));
  log->clear();
  type(Qt::Key_Space);
  settle();
  NimbraModalLayer* layer = NimbraModalLayer::topmost(root->window());
  ASSERT_NE(layer, nullptr) << "nothing opened";
  EXPECT_TRUE(holds(layer->layer(), focus())) << describe(focus()).toStdString();
  const auto events = log->focusEvents();
  ASSERT_FALSE(events.empty());
  for (const auto& event : events) {
    EXPECT_TRUE(holds(layer->layer(), qobject_cast<QWidget*>(event.object.data())))
        << "a focus event named " << event.name.toStdString() << " (" << event.className.toStdString() << ")";
  }
  EXPECT_EQ(events.back().object, focus());
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, NoFocusEventBeneathAnOverlay,
                         ::testing::Values(Opener{"ContinueExport", NimbraSection::capture, "导出 JSONL"},
                                           Opener{"Clear", NimbraSection::sessions, "清空"},
                                           Opener{"GenerateInstall", NimbraSection::certificates, "生成 / 安装"},
                                           Opener{"HttpsDecryption", NimbraSection::certificates, "HTTPS 解密"},
                                           Opener{"Import", NimbraSection::rules, "导入"},
                                           Opener{"Apply", NimbraSection::settings, "应用"},
                                           Opener{"Restore", NimbraSection::settings, "恢复默认设置"},
                                           Opener{"TrustCheck", NimbraSection::certificates, "检查信任状态"}),
                         [](const ::testing::TestParamInfo<Opener>& info) { return std::string(info.param.what); });

// Each way the settings page builds its section (and its category buttons) anew while the
// keyboard is on it.
enum class SettingsRebuild { categorySwitch, apply, restore, languageSwitch };

std::string nameOf(SettingsRebuild rebuild) {
  switch (rebuild) {
    case SettingsRebuild::categorySwitch: return "CategorySwitch";
    case SettingsRebuild::apply: return "Apply";
    case SettingsRebuild::restore: return "Restore";
    case SettingsRebuild::languageSwitch: return "LanguageSwitch";
  }
  return {};
}

class NoFocusEventForAGoneControl : public KeyboardWindowTest,
                                    public ::testing::WithParamInterface<SettingsRebuild> {};

// A screen reader hears of the control the keyboard lands on and of nothing that went with the
// old section: every focus event names a control that still stands once the page is built.
TEST_P(NoFocusEventForAGoneControl, WhenTheSettingsSectionIsBuiltAnew) {
  open();
  show(NimbraSection::settings);
  // The confirmation closes and gives the keyboard back to its opener, which still stands; the
  // section is built anew only when the confirmed action runs.
  auto confirm = [&](const QString& opener) {
    reach(control(opener));
    type(Qt::Key_Space);
    ASSERT_NE(host().overlay(Layer::settings), nullptr);
    type(Qt::Key_Return);
    settle();
    ASSERT_EQ(host().overlay(Layer::settings), nullptr);
    log->clear();
    environment.advance(NimbraOverlayHost::kSettingsActionDelay);
    settle();
  };
  switch (GetParam()) {
    case SettingsRebuild::categorySwitch:
      reach(control(QStringLiteral("文件")));
      log->clear();
      type(Qt::Key_Space);
      settle();
      ASSERT_EQ(pageAs<SettingsView>()->category(), SettingsCategory::files);
      break;
    case SettingsRebuild::apply: confirm(QStringLiteral("应用")); break;
    case SettingsRebuild::restore: confirm(QStringLiteral("恢复默认设置")); break;
    case SettingsRebuild::languageSwitch:
      model().setInterfaceLanguage(AppInterfaceLanguage::english);
      confirm(QStringLiteral("应用"));
      ASSERT_EQ(model().appliedInterfaceLanguage(), AppInterfaceLanguage::english);
      break;
  }
  if (HasFatalFailure()) return;
  ASSERT_TRUE(holds(page(), focus())) << describe(focus()).toStdString();
  const auto events = log->focusEvents();
  for (const auto& event : events) {
    auto* widget = qobject_cast<QWidget*>(event.object.data());
    EXPECT_TRUE(widget && widget->isVisible())
        << "a focus event named " << event.name.toStdString() << " (" << event.className.toStdString() << "), now gone";
  }
  if (!events.empty()) {
    EXPECT_EQ(events.back().object, focus()) << log->focusNames().join(QStringLiteral(", ")).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, NoFocusEventForAGoneControl,
                         ::testing::Values(SettingsRebuild::categorySwitch, SettingsRebuild::apply,
                                           SettingsRebuild::restore, SettingsRebuild::languageSwitch),
                         [](const ::testing::TestParamInfo<SettingsRebuild>& info) { return nameOf(info.param); });

// A chosen session row and the chosen entries of the pickers' lists are chosen, not focused; an
// overlay that hands the keyboard to its default button and a scroll area's viewport are not
// focused beside it: only the control with the keyboard reports the focus.
TEST_F(KeyboardWindowTest, OnlyTheControlWithTheKeyboardReportsTheFocus) {
  open();
  auto* sessionsPage = showShopSession();
  QWidget* list = sessionsPage->listPanel()->listView();
  reach(list);
  reach(control(QStringLiteral("搜索 IP、域名、端口或内容")));
  settle();
  EXPECT_EQ(test::strayFocusedStates(root.get()).join(u'\n').toStdString(), "") << "keyboard on the search field";
  // Back on the list, the chosen row is where the keyboard goes on from.
  reach(list);
  EXPECT_EQ(model().selectedSessionID(), sessions.shop);

  show(NimbraSection::settings);
  pageAs<SettingsView>()->selectCategory(SettingsCategory::appearance);
  settle();
  reach(control(QStringLiteral("界面语言")));
  settle();
  EXPECT_EQ(test::strayFocusedStates(root.get()).join(u'\n').toStdString(), "") << "keyboard on a picker";
  QScrollArea* category = nullptr;
  for (auto* area : page()->findChildren<QScrollArea*>())
    if (area->isVisible() && area->accessibleName() == QStringLiteral("外观与语言")) category = area;
  reach(category);
  EXPECT_EQ(test::strayFocusedStates(root.get()).join(u'\n').toStdString(), "") << "keyboard on a scroll area";

  reach(control(QStringLiteral("应用")));
  type(Qt::Key_Space);
  settle();
  ASSERT_NE(host().overlay(Layer::settings), nullptr);
  EXPECT_EQ(test::strayFocusedStates(root.get()).join(u'\n').toStdString(), "") << "keyboard in a confirmation";
}

// --- What the model does claims no focus and repeats nothing ---------------------------------

// Where the keyboard is while the capture brings new sessions.
enum class KeyboardSpot { searchField, sessionsTab };

std::string nameOf(KeyboardSpot spot) { return spot == KeyboardSpot::searchField ? "SearchField" : "SessionsTab"; }

class SessionsArrivingClaimNoFocus : public KeyboardWindowTest, public ::testing::WithParamInterface<KeyboardSpot> {
 protected:
  // New connections of the capture, each a new session at the top of the list, its host
  // matching the search.
  void arrive(int count) {
    for (int i = 0; i < count; ++i) {
      ++arrived;
      const std::string host = "shop" + std::to_string(arrived) + ".example.test";
      test::appendCapturedChunk(environment.dataFolder.path(), arrived, "arriving-" + std::to_string(arrived), host, 80,
                                "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    }
    test::waitForNewSessionRevision(environment, model());
    settle();
  }
  int listedRows() { return pageAs<SessionsView>()->listPanel()->listView()->model()->rowCount(); }

  int arrived = 0;
};

// Each arrival, and the search result it brings, reaches the list while the keyboard is
// elsewhere: no focus event names anything but the control the keyboard is on, and nothing
// else reads as focused.
TEST_P(SessionsArrivingClaimNoFocus, WhileTheKeyboardIsElsewhere) {
  open();
  show(NimbraSection::sessions);
  model().setSelectedSessionID(sessions.shop);
  settle();
  if (GetParam() == KeyboardSpot::searchField) {
    reach(control(QStringLiteral("搜索 IP、域名、端口或内容")));
    QTest::keyClicks(focus(), QStringLiteral("shop"));
    environment.advance(SessionsPageState::kSearchDebounce);
    waitFor([&] { return listedRows() == 1; });
  } else {
    reach(root->sidebar()->row(NimbraSection::sessions));
  }
  QWidget* keyboard = focus();
  log->clear();
  const int before = listedRows();
  for (int round = 1; round <= 3; ++round) {
    arrive(2);
    waitFor([&] { return listedRows() == before + 2 * round; });
  }
  EXPECT_EQ(focus(), keyboard);
  for (const auto& event : log->focusEvents())
    EXPECT_TRUE(event.object == keyboard && event.child < 0)
        << "a focus event named " << event.name.toStdString() << " (" << event.className.toStdString() << ")";
  EXPECT_EQ(test::strayFocusedStates(root.get()).join(u'\n').toStdString(), "");
  // Back on the list, the keyboard goes on from the chosen row.
  SessionListPanel* list = pageAs<SessionsView>()->listPanel();
  reach(list->listView());
  EXPECT_EQ(list->listView()->currentIndex().row(), list->listModel()->rowOf(sessions.shop));
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, SessionsArrivingClaimNoFocus,
                         ::testing::Values(KeyboardSpot::searchField, KeyboardSpot::sessionsTab),
                         [](const ::testing::TestParamInfo<KeyboardSpot>& info) { return nameOf(info.param); });

// The search's result count changes while the keyboard stays in the field: each new count is
// spoken once, when the search for what was typed has come back.
TEST_F(KeyboardWindowTest, EachNewResultCountOfTheSearchIsSpokenOnce) {
  open();
  show(NimbraSection::sessions);
  reach(control(QStringLiteral("搜索 IP、域名、端口或内容")));
  QWidget* field = focus();
  SessionsView* sessionsPage = pageAs<SessionsView>();
  const struct {
    const char* typed;  // then the pause that starts the search
    int rows;
  } steps[] = {{"shop", 1}, {".", 1}, {"x", 0}, {"\b\b", 1}, {"\b\b\b\b", 6}};
  for (const auto& step : steps) {
    for (const char* key = step.typed; *key; ++key) {
      if (*key == '\b') {
        QTest::keyClick(field, Qt::Key_Backspace);
      } else {
        QTest::keyClick(field, *key);
      }
    }
    environment.advance(SessionsPageState::kSearchDebounce);
    waitFor([&] {
      return sessionsPage->listPanel()->listModel()->rowCount() == step.rows &&
             !sessionsPage->state().isFilteringSessions();
    });
    settle();
  }
  // "shop." finds the one session "shop" found: nothing new to say. Emptied, the field brings
  // every connection back, and the title's count of them is said.
  EXPECT_EQ(log->announcements(), QStringList({QStringLiteral("1 个搜索结果"), QStringLiteral("0 个搜索结果"),
                                               QStringLiteral("1 个搜索结果"), QStringLiteral("6 个连接")}));
  EXPECT_EQ(focus(), field);
}

class IdleCaptureRepeatsNothing : public KeyboardWindowTest, public ::testing::WithParamInterface<NimbraSection> {};

// Capture runs and nothing arrives: the refreshes of every tick find every text as it was, and a
// screen reader hears of no name, description or value that did not change, on any page, in the
// status bar or in the sidebar.
TEST_P(IdleCaptureRepeatsNothing, OnItsPage) {
  open();
  environment.tunnel->setStatus(CaptureStatus::connected);
  show(GetParam());
  // The rates settle at nothing per second.
  for (int tick = 0; tick < 3; ++tick) {
    environment.advance(NimbraAppModel::kRefreshInterval);
    settle();
  }
  log->clear();
  log->rememberTexts(root.get());
  for (int tick = 0; tick < 5; ++tick) {
    environment.advance(NimbraAppModel::kRefreshInterval);
    settle();
  }
  EXPECT_EQ(log->unchangedReports().join(u'\n').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, IdleCaptureRepeatsNothing, ::testing::ValuesIn(kAllNimbraSections),
                         [](const ::testing::TestParamInfo<NimbraSection>& info) {
                           return std::string(to_string(info.param));
                         });

// --- Pages open without a flood --------------------------------------------------------------

struct SwitchedPage {
  NimbraSection section;
  const char* title;
};

class APageOpensWithoutAFlood : public KeyboardWindowTest, public ::testing::WithParamInterface<SwitchedPage> {};

// The keyboard on the sidebar switches the page: a screen reader is told that the page came, and
// stays with the tab the keyboard is on, named by the page and selected, instead of being told of
// every control the page holds (a hundred events and more, which it reads one by one before the
// user's next key, or drops with its whole queue). At most 60 events reach the bus, however many
// rules the rules page lists.
TEST_P(APageOpensWithoutAFlood, WhenItIsSwitchedTo) {
  open();
  std::vector<CaptureRuleDraft> rules;
  for (int i = 0; i < 200; ++i)
    rules.push_back(CaptureRuleDraft::make("tcp", "domain", "host-" + std::to_string(i) + ".example", CaptureAction::metadata));
  ASSERT_TRUE(model().saveRules(rules));
  const NimbraSection section = GetParam().section;
  show(section == NimbraSection::capture ? NimbraSection::settings : NimbraSection::capture);
  QWidget* tab = root->sidebar()->row(section);
  reach(tab);
  settle();
  log->clear();
  type(Qt::Key_Space);
  settle();
  ASSERT_EQ(root->displayedSection(), section);
  if (section == NimbraSection::rules) {
    EXPECT_EQ(pageAs<RulesView>()->controller().visibleRules().size(), 200u);
  }

  const auto events = log->busEvents();
  std::map<QString, int> kinds;
  for (const auto& event : events) ++kinds[QStringLiteral("event %1 of %2").arg(int(event.type), 0, 16).arg(event.className)];
  QStringList counted;
  for (const auto& [kind, count] : kinds) counted << QStringLiteral("%1: %2").arg(kind).arg(count);
  EXPECT_LE(events.size(), 60u) << counted.join(u'\n').toStdString();
  EXPECT_FALSE(log->eventsOf(QAccessible::ObjectShow, page()).empty()) << "the page's coming is not told";
  EXPECT_EQ(focus(), tab) << describe(focus()).toStdString();
  for (const auto& event : log->focusEvents())
    EXPECT_EQ(event.object, tab) << "a focus event named " << event.name.toStdString();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tab);
  EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(GetParam().title));
  EXPECT_TRUE(accessible->state().selected);
}

// The sessions page's list has a test of its own.
INSTANTIATE_TEST_SUITE_P(KeyboardWindow, APageOpensWithoutAFlood,
                         ::testing::Values(SwitchedPage{NimbraSection::capture, "抓包"},
                                           SwitchedPage{NimbraSection::rules, "规则"},
                                           SwitchedPage{NimbraSection::certificates, "证书"},
                                           SwitchedPage{NimbraSection::settings, "设置"}),
                         [](const ::testing::TestParamInfo<SwitchedPage>& info) {
                           return std::string(to_string(info.param.section));
                         });

// --- What a screen reader finds ---------------------------------------------------------------

// The tab bars read as page tabs in a named list of tabs, the one shown selected (not a ticked
// box); the lists have names; the settings page's buttons are named by their labels.
TEST_F(KeyboardWindowTest, TabsListsAndButtonsReadWithTheirRolesAndNames) {
  open();
  // A metadata rule: the privacy set the rules page opens on lists it.
  const auto rule = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::metadata);
  ASSERT_TRUE(model().saveRules({rule}));
  auto accessible = [](QWidget* widget) { return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr; };
  auto container = [&](QWidget* widget) { return widget ? accessible(widget)->parent() : nullptr; };
  auto detail = [&] { return pageAs<SessionsView>()->detailPane(); };
  auto bodyPicker = [&]() -> PayloadPresentationPicker* {
    for (SessionPayloadPanel* panel : detail()->payloadPanels())
      if (panel->isVisible()) return panel->presentationPicker();
    return nullptr;
  };
  auto settingsPage = [&] { return pageAs<SettingsView>(); };
  struct Reading {
    const char* what;
    std::function<void()> open;
    std::function<QAccessibleInterface*()> find;
    QAccessible::Role role;
    const char* name;
    std::optional<bool> shown;  // a tab: whether its page is the one shown
  };
  const std::function<void()> sessionOverview = [&] { showShopSession(); };
  const std::function<void()> sessionBody = [&] {
    showShopSession();
    pageAs<SessionsView>()->state().setDetailTab(SessionDetailTab::body);
    waitFor([&] { return bodyPicker() != nullptr; });
  };
  const std::function<void()> settings = [&] { show(NimbraSection::settings); };
  const std::function<void()> rules = [&] { show(NimbraSection::rules); };
  const Reading readings[] = {
      {"the sidebar", sessionOverview, [&] { return container(root->sidebar()->row(NimbraSection::sessions)); },
       QAccessible::PageTabList, "页面", std::nullopt},
      {"the sidebar's tab shown", sessionOverview,
       [&] { return accessible(root->sidebar()->row(NimbraSection::sessions)); }, QAccessible::PageTab, "会话", true},
      {"the detail's tabs", sessionOverview,
       [&] { return container(detail()->tabBar()->button(SessionDetailTab::overview)); }, QAccessible::PageTabList,
       "会话详情", std::nullopt},
      {"the detail's tab shown", sessionOverview,
       [&] { return accessible(detail()->tabBar()->button(SessionDetailTab::overview)); }, QAccessible::PageTab, "概览",
       true},
      {"a detail tab not shown", sessionOverview,
       [&] { return accessible(detail()->tabBar()->button(SessionDetailTab::raw)); }, QAccessible::PageTab, "原始",
       false},
      {"the body's views", sessionBody, [&] { return container(bodyPicker()->segment(PayloadPresentation::parsed)); },
       QAccessible::PageTabList, "显示方式", std::nullopt},
      {"the body's view shown", sessionBody,
       [&] { return accessible(bodyPicker()->segment(PayloadPresentation::parsed)); }, QAccessible::PageTab, "解析",
       true},
      {"a body view not shown", sessionBody,
       [&] { return accessible(bodyPicker()->segment(PayloadPresentation::hex)); }, QAccessible::PageTab, "Hex", false},
      {"the settings' categories", settings,
       [&] { return container(settingsPage()->categoryButton(SettingsCategory::general)); }, QAccessible::PageTabList,
       "设置分类", std::nullopt},
      {"the settings' category shown", settings,
       [&] { return accessible(settingsPage()->categoryButton(SettingsCategory::general)); }, QAccessible::PageTab,
       "通用", true},
      {"apply", settings, [&] { return accessible(control(QStringLiteral("应用"))); }, QAccessible::Button, "应用",
       std::nullopt},
      {"restore", settings, [&] { return accessible(control(QStringLiteral("恢复默认设置"))); }, QAccessible::Button,
       "恢复默认设置", std::nullopt},
      {"the rules", rules, [&] { return container(pageAs<RulesView>()->table()->rowsView()->rowWidget(rule.id)); },
       QAccessible::List, "规则", std::nullopt},
  };
  for (const Reading& reading : readings) {
    reading.open();
    settle();
    QAccessibleInterface* found = reading.find();
    ASSERT_NE(found, nullptr) << reading.what;
    EXPECT_EQ(found->role(), reading.role) << reading.what;
    EXPECT_EQ(found->text(QAccessible::Name).toStdString(), reading.name) << reading.what;
    if (reading.shown) {
      EXPECT_EQ(found->state().selected, *reading.shown) << reading.what;
      EXPECT_FALSE(found->state().checkable || found->state().checked) << reading.what << " reads as a box to tick";
    }
  }
}

// 新建规则 takes the keyboard into the editor it opens, onto the value a new rule is made for;
// the editor is a group named by its title, which a screen reader says as the keyboard enters
// it, once: it is not announced on top.
TEST_F(KeyboardWindowTest, ANewRuleTakesTheKeyboardIntoItsEditor) {
  open();
  show(NimbraSection::rules);
  auto* rulesPage = pageAs<RulesView>();
  reach(rulesPage->newRuleButton());
  log->clear();
  type(Qt::Key_Space);
  settle();
  RuleEditorPane* editor = rulesPage->editor();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(focus(), editor->valueField()) << describe(focus()).toStdString();
  EXPECT_EQ(editor->valueField()->selectedText(), editor->valueField()->text()) << "typing replaces the example";
  ASSERT_FALSE(log->focusEvents().empty());
  EXPECT_EQ(log->focusEvents().back().object, editor->valueField());
  // The editor's name is said once, as the keyboard enters its group, not announced on top.
  EXPECT_EQ(log->announcements(), QStringList());
  EXPECT_EQ(log->focusEvents().back().name, QStringLiteral("值"));
  // The field is reported focused before the draft's text it was given, so a screen reader takes
  // the focus as new and reads the group it enters.
  bool focused = false;
  for (const auto& event : log->events()) {
    if (event.object != editor->valueField()) continue;
    if (event.type == QAccessible::Focus) focused = true;
    const bool textEvent = event.type == QAccessible::TextInserted || event.type == QAccessible::TextRemoved ||
                           event.type == QAccessible::TextUpdated || event.type == QAccessible::TextCaretMoved ||
                           event.type == QAccessible::TextSelectionChanged;
    EXPECT_TRUE(focused || !textEvent) << "a text event before the focus: " << std::hex << event.type;
  }
  QAccessibleInterface* group = QAccessible::queryAccessibleInterface(editor);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("编辑规则"));
}

// After a switch of the interface language, a screen reader reads the new language at once,
// the page's heading first: no name in the window is still a Chinese text that has an English
// one.
TEST_F(KeyboardWindowTest, AccessibleNamesFollowALanguageSwitchAtOnce) {
  open();
  show(NimbraSection::settings);
  model().setInterfaceLanguage(AppInterfaceLanguage::english);
  model().applySettings();
  settle();
  EXPECT_NE(control(page(), QStringLiteral("Settings"), true), nullptr) << "the heading";
  QStringList stale;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible) continue;
    const std::string name = accessible->text(QAccessible::Name).toStdString();
    if (!name.empty() && localizedString(name, "en") != name) stale << describe(widget);
  }
  EXPECT_EQ(stale.join(u'\n').toStdString(), "");
}

// In the English window every text of the table with "&" in it is read as the screen shows it:
// each label and button showing it, and each control named by it, is named with the "&".
TEST_F(KeyboardWindowTest, NamesKeepTheAmpersandTheEnglishWindowShows) {
  open();
  model().setInterfaceLanguage(AppInterfaceLanguage::english);
  model().applySettings();
  settle();
  // Where each text is shown: the page, and what opens on it.
  const auto onCertificates = [this](bool manager, bool help) {
    return [this, manager, help] {
      show(NimbraSection::certificates);
      pageAs<CertificateView>()->setShowingManager(manager);
      pageAs<CertificateView>()->setShowingHelp(help);
      settle();
    };
  };
  const std::map<std::string, std::function<void()>> places = {
      {"外观与语言",
       [this] {
         show(NimbraSection::settings);
         pageAs<SettingsView>()->selectCategory(SettingsCategory::appearance);
         settle();
       }},
      {"证书与 HTTPS 解密", onCertificates(false, false)},
      {"隐私与安全", onCertificates(false, false)},
      {"管理证书与私钥", onCertificates(false, false)},
      {"证书与私钥管理", onCertificates(true, false)},
      {"关闭证书与私钥管理", onCertificates(true, false)},
      {"权限与隐私", onCertificates(false, true)},
  };
  for (const auto& [key, text] : stringTable("en")) {
    if (text.find('&') == std::string::npos) continue;
    SCOPED_TRACE(text);
    const auto place = places.find(key);
    ASSERT_NE(place, places.end()) << "where the window shows it";
    place->second();
    const QString shown = QString::fromStdString(text);
    QStringList showing;
    QStringList misnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
      if (!widget->isVisible()) continue;
      const auto* label = qobject_cast<QLabel*>(widget);
      const auto* button = qobject_cast<QAbstractButton*>(widget);
      if (!(label && label->text() == shown) && !(button && button->text() == shown) && widget->accessibleName() != shown)
        continue;
      showing << describe(widget);
      const QString name = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
      if (name != shown) misnamed << describe(widget) + QStringLiteral(" is named \"") + name + u'"';
    }
    EXPECT_FALSE(showing.isEmpty()) << "nothing shows it";
    EXPECT_EQ(misnamed.join(u'\n').toStdString(), "");
  }
}

// A "&" in the label of a button the window draws is no mnemonic: the button answers no Alt chord
// and tells a screen reader of none.
TEST_F(KeyboardWindowTest, AnAmpersandInAButtonsLabelMakesNoShortcut) {
  open();
  model().setInterfaceLanguage(AppInterfaceLanguage::english);
  model().applySettings();
  show(NimbraSection::certificates);
  auto* view = pageAs<CertificateView>();
  ASSERT_EQ(view->managerButton()->text(), QStringLiteral("Manage Certificate & Key"));
  QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(view->managerButton())->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(view->managerButton())->text(QAccessible::Accelerator), QString());
  reach(root->sidebar()->row(NimbraSection::certificates));
  // A shortcut presses its button at once (and clicks it a moment later).
  QSignalSpy pressed(view->managerButton(), &QAbstractButton::pressed);
  QTest::keyClick(focus(), Qt::Key_Space, Qt::AltModifier);
  settle();
  EXPECT_EQ(pressed.size(), 0) << "Alt+Space pressed the button";
  EXPECT_FALSE(view->isShowingManager());
}

// --- Dialogs of windows of their own ------------------------------------------------------------

// Each dialog with a window of its own that the keyboard goes into and closes.
enum class OwnWindowDialog { ruleDeletion, ruleImport, scopeDeletion };

std::string nameOf(OwnWindowDialog dialog) {
  switch (dialog) {
    case OwnWindowDialog::ruleDeletion: return "RuleDeletion";
    case OwnWindowDialog::ruleImport: return "RuleImport";
    case OwnWindowDialog::scopeDeletion: return "ScopeDeletion";
  }
  return {};
}

class ADialogTheKeyboardLeaves : public KeyboardWindowTest, public ::testing::WithParamInterface<OwnWindowDialog> {
 protected:
  // Opens the dialog the way the keyboard does.
  QDialog* openDialog() {
    switch (GetParam()) {
      case OwnWindowDialog::ruleDeletion: {
        const auto rule = CaptureRuleDraft::make("tcp", "domain", "r001.example", CaptureAction::metadata);
        EXPECT_TRUE(model().saveRules({rule}));
        show(NimbraSection::rules);
        pageAs<RulesView>()->controller().selectRule(rule);
        settle();
        reach(pageAs<RulesView>()->listHeader()->deleteButton());
        type(Qt::Key_Space);
        return pageAs<RulesView>()->deletionAlert();
      }
      case OwnWindowDialog::ruleImport:
        show(NimbraSection::rules);
        reach(pageAs<RulesView>()->importButton());
        type(Qt::Key_Space);
        settle();
        type(Qt::Key_Return);  // the guide's "确定并选择文件"
        environment.advance(NimbraOverlayHost::kImportActionDelay);
        settle();
        return pageAs<RulesView>()->importFileDialog();
      case OwnWindowDialog::scopeDeletion: {
        show(NimbraSection::certificates);
        ScopeSection* scope = pageAs<CertificateView>()->scopeSection();
        scope->setNewScopeValue(QStringLiteral("a.example.test"));
        EXPECT_TRUE(scope->addScopeEntry());
        settle();
        reach(scope->deleteButton(0));
        type(Qt::Key_Space);
        return scope->deletionAlert();
      }
    }
    return nullptr;
  }
};

// Closed with the keyboard in it while a screen reader listens on the desktop's bus, the dialog
// is not deleted with the object the screen reader holds: it stays, hidden, until the screen
// reader can have caught up with the keyboard's way back to the page, where the keyboard is on a
// control that stands.
TEST_P(ADialogTheKeyboardLeaves, StaysUntilAScreenReaderCanHaveCaughtUp) {
  open();
  log.reset();
  ScreenReaderOnTheBus screenReader(QStringLiteral("nimbra-dialog-focus"));
  ASSERT_TRUE(screenReader.isConnected()) << screenReader.error().toStdString();
  QPointer<QDialog> dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  QApplication::setActiveWindow(dialog);
  settle();
  QWidget* inside = nullptr;
  for (QWidget* widget : dialog->findChildren<QWidget*>())
    if (!inside && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) inside = widget;
  reach(inside);

  type(Qt::Key_Escape);
  // The window manager gives the window the keyboard back.
  QApplication::setActiveWindow(root.get());
  settle();
  EXPECT_FALSE(dialog.isNull()) << "deleted while a screen reader may still hold its control";
  if (dialog) {
    EXPECT_FALSE(dialog->isVisible());
  }
  ASSERT_NE(focus(), nullptr) << "the keyboard is nowhere";
  EXPECT_TRUE(holds(page(), focus()) && focus()->isVisible()) << describe(focus()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, ADialogTheKeyboardLeaves,
                         ::testing::Values(OwnWindowDialog::ruleDeletion, OwnWindowDialog::ruleImport,
                                           OwnWindowDialog::scopeDeletion),
                         [](const ::testing::TestParamInfo<OwnWindowDialog>& info) { return nameOf(info.param); });

// Each part of the window that goes while the keyboard is in it, by the keyboard's doing.
enum class LeftPart { exportConfirmation, certificateHelpSheet, settingsSection, pageSwitchedFromInside };

std::string nameOf(LeftPart part) {
  switch (part) {
    case LeftPart::exportConfirmation: return "ExportConfirmation";
    case LeftPart::certificateHelpSheet: return "CertificateHelpSheet";
    case LeftPart::settingsSection: return "SettingsSection";
    case LeftPart::pageSwitchedFromInside: return "PageSwitchedFromInside";
  }
  return {};
}

class APartTheKeyboardLeaves : public KeyboardWindowTest, public ::testing::WithParamInterface<LeftPart> {
 protected:
  // Puts the keyboard in the part and returns the part.
  QWidget* enter() {
    switch (GetParam()) {
      case LeftPart::exportConfirmation:
        show(NimbraSection::capture);
        reach(control(QStringLiteral("导出 JSONL")));
        type(Qt::Key_Space);
        settle();
        return host().overlay(Layer::captureExport);
      case LeftPart::certificateHelpSheet:
        show(NimbraSection::certificates);
        reach(control(QStringLiteral("使用说明")));
        type(Qt::Key_Space);
        settle();
        // The sheet's frame has the keyboard while the sheet is up.
        return page()->findChild<CertificateSheetFrame*>();
      case LeftPart::settingsSection:
        show(NimbraSection::settings);
        reach(control(QStringLiteral("应用")));
        return pageAs<SettingsView>()->section();
      case LeftPart::pageSwitchedFromInside:
        show(NimbraSection::capture);
        reach(page()->findChild<DecryptionStatusCard*>());
        return page();
    }
    return nullptr;
  }
  // Sends the keyboard's way out of it, the part going.
  void leave() {
    switch (GetParam()) {
      case LeftPart::exportConfirmation:
      case LeftPart::certificateHelpSheet: type(Qt::Key_Escape); return;
      case LeftPart::settingsSection:
        type(Qt::Key_Space);
        settle();
        type(Qt::Key_Return);  // "确定应用": the section is built anew
        environment.advance(NimbraOverlayHost::kSettingsActionDelay);
        return;
      case LeftPart::pageSwitchedFromInside: type(Qt::Key_Space); return;
    }
  }
};

// With a screen reader listening on the desktop's bus, a part that goes while the keyboard is in it
// gives the keyboard to a control that stands, and is not deleted with the object the screen reader
// holds: it stays, hidden, until the screen reader can have caught up.
TEST_P(APartTheKeyboardLeaves, StaysUntilAScreenReaderCanHaveCaughtUp) {
  open();
  log.reset();
  ScreenReaderOnTheBus screenReader(QStringLiteral("nimbra-part-focus"));
  ASSERT_TRUE(screenReader.isConnected()) << screenReader.error().toStdString();
  QPointer<QWidget> part = enter();
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(holds(part, focus())) << describe(focus()).toStdString();
  leave();
  settle();
  // Gone from the screen once its way out (a fade) is over.
  waitFor([&] { return part.isNull() || !part->isVisible(); });
  EXPECT_FALSE(part.isNull()) << "deleted while a screen reader may still hold its control";
  ASSERT_NE(focus(), nullptr) << "the keyboard is nowhere";
  EXPECT_FALSE(holds(part, focus())) << describe(focus()).toStdString();
  EXPECT_TRUE(focus()->isVisible()) << describe(focus()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, APartTheKeyboardLeaves,
                         ::testing::Values(LeftPart::exportConfirmation, LeftPart::certificateHelpSheet,
                                           LeftPart::settingsSection, LeftPart::pageSwitchedFromInside),
                         [](const ::testing::TestParamInfo<LeftPart>& info) { return nameOf(info.param); });

// A file name typed into the import dialog, the toolkit's completion list open under it, and
// Return: the dialog takes the name and goes (staying a moment for the screen reader that listens).
// The list must go with it: left open over a dialog no longer there, it keeps the keyboard, and the
// window takes no key.
TEST_F(KeyboardWindowTest, AFileNameTypedIntoTheImportDialogLeavesNoCompletionListOpen) {
  testing::TemporaryFolder folder;
  std::ofstream(folder / "rules.txt") << "tcp domain r001.example metadata\n";
  open();
  log.reset();
  ScreenReaderOnTheBus screenReader(QStringLiteral("nimbra-dialog-completion"));
  ASSERT_TRUE(screenReader.isConnected()) << screenReader.error().toStdString();
  show(NimbraSection::rules);
  reach(pageAs<RulesView>()->importButton());
  type(Qt::Key_Space);
  settle();
  type(Qt::Key_Return);  // the guide's "确定并选择文件"
  environment.advance(NimbraOverlayHost::kImportActionDelay);
  settle();
  QFileDialog* dialog = pageAs<RulesView>()->importFileDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(QString::fromStdString(folder.path().string()));
  QApplication::setActiveWindow(dialog);
  settle();
  auto* name = qobject_cast<QLineEdit*>(focus());
  ASSERT_NE(name, nullptr) << describe(focus()).toStdString();
  QTest::keyClicks(name, QStringLiteral("rules.txt"));
  waitFor([&] { return QApplication::activePopupWidget() != nullptr; });
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
  waitFor([&] { return model().rules().size() == 1; });
  settle();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << describe(QApplication::activePopupWidget()).toStdString();
}

// --- Return and Esc -------------------------------------------------------------------------

TEST_F(KeyboardWindowTest, ReturnAndEnterPressTheFocusedButton) {
  open();
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    show(NimbraSection::capture);
    reach(control(QStringLiteral("导出 JSONL")));
    type(key);
    settle();
    ASSERT_NE(host().overlay(Layer::captureExport), nullptr) << "the export confirmation opens";
    // In the confirmation, Return stays its default action, wherever the keyboard is in it.
    reach(host().overlay(Layer::captureExport)->findChild<NimbraCircleButton*>());
    type(Qt::Key_Return);
    environment.advance(NimbraOverlayHost::kExportActionDelay);
    settle();
    EXPECT_EQ(environment.saveLocationPicker->suggestedNames.size(), key == Qt::Key_Return ? 1u : 2u) << "confirmed";
  }
}

// The consent has no default: Return presses the focused button, as Space does.
TEST_F(KeyboardWindowTest, ReturnPressesTheFocusedButtonOfTheConsent) {
  open(false);
  auto* consentOverlay = dynamic_cast<NimbraLegalOverlay*>(host().overlay(Layer::consent));
  ASSERT_NE(consentOverlay, nullptr);
  reach(consentOverlay->confirmationBox());
  type(Qt::Key_Return);
  EXPECT_TRUE(consentOverlay->hasConfirmedReading());
  reach(consentOverlay->acceptButton());
  type(Qt::Key_Return);
  settle();
  EXPECT_TRUE(consent);
}

// While the consent is up a screen reader meets it alone: the sidebar, the page and the status bar
// beneath it are out of the tree and read as not showing; once it is accepted they are back, and
// the keyboard lands on the page.
TEST_F(KeyboardWindowTest, ThePageBeneathTheConsentIsOutOfTheTreeUntilItIsAccepted) {
  open(false);
  auto* consentOverlay = dynamic_cast<NimbraLegalOverlay*>(host().overlay(Layer::consent));
  ASSERT_NE(consentOverlay, nullptr);
  settle();
  const QList<QWidget*> beneath{root->sidebar(), root->statusBar(), page()->parentWidget()};
  QWidget* lower = root->sidebar()->parentWidget();
  ASSERT_EQ(consentOverlay->parentWidget(), lower);
  QAccessibleInterface* lowerAccessible = QAccessible::queryAccessibleInterface(lower);
  const auto listed = [&] {
    QList<QObject*> children;
    for (int i = 0; i < lowerAccessible->childCount(); ++i) children << lowerAccessible->child(i)->object();
    return children;
  };
  for (QWidget* widget : beneath) {
    EXPECT_FALSE(listed().contains(widget)) << describe(widget).toStdString();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(widget)->state().invisible) << describe(widget).toStdString();
  }
  EXPECT_TRUE(listed().contains(consentOverlay));
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(consentOverlay)->state().invisible);

  log->clear();
  consentOverlay->confirmationBox()->click();
  consentOverlay->acceptButton()->click();
  settle();
  environment.advance(NimbraOverlayHost::kConsentFade);
  settle();
  ASSERT_TRUE(consent);
  for (QWidget* widget : beneath) {
    EXPECT_TRUE(listed().contains(widget)) << describe(widget).toStdString();
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(widget)->state().invisible) << describe(widget).toStdString();
    EXPECT_EQ(log->eventsOf(QAccessible::ObjectShow, widget).size(), 1u) << describe(widget).toStdString();
  }
  EXPECT_TRUE(holds(page(), focus()) || holds(root->sidebar(), focus())) << describe(focus()).toStdString();
}

enum class Sheet { legalDocument, ruleEditor, certificateHelp, certificateManager, scopeEditor };

std::string nameOf(Sheet sheet) {
  switch (sheet) {
    case Sheet::legalDocument: return "LegalDocument";
    case Sheet::ruleEditor: return "RuleEditor";
    case Sheet::certificateHelp: return "CertificateHelp";
    case Sheet::certificateManager: return "CertificateManager";
    case Sheet::scopeEditor: return "ScopeEditor";
  }
  return {};
}

class EscClosesTheSheet : public KeyboardWindowTest, public ::testing::WithParamInterface<Sheet> {};

// Each sheet opened from its page, the keyboard on a control inside it: Esc closes it, and the
// keyboard is back on the page.
TEST_P(EscClosesTheSheet, WithTheKeyboardInside) {
  open();
  std::function<bool()> isOpen;
  switch (GetParam()) {
    case Sheet::legalDocument:
      show(NimbraSection::settings);
      reach(nimbraTabStopsOf(page()).front());
      host().requestLegalDocument(NimbraLegalDocument::termsOfService);
      isOpen = [this] { return host().overlay(Layer::legalDocument) != nullptr; };
      break;
    case Sheet::ruleEditor:
      show(NimbraSection::rules);
      reach(pageAs<RulesView>()->newRuleButton());
      type(Qt::Key_Space);
      reach(pageAs<RulesView>()->editor()->valueField());
      isOpen = [this] { return pageAs<RulesView>()->editor()->isVisible(); };
      break;
    case Sheet::certificateHelp:
      show(NimbraSection::certificates);
      reach(pageAs<CertificateView>()->helpButton());
      type(Qt::Key_Space);
      isOpen = [this] { return pageAs<CertificateView>()->isShowingHelp(); };
      break;
    case Sheet::certificateManager:
      show(NimbraSection::certificates);
      reach(pageAs<CertificateView>()->managerButton());
      type(Qt::Key_Space);
      isOpen = [this] { return pageAs<CertificateView>()->isShowingManager(); };
      break;
    case Sheet::scopeEditor:
      show(NimbraSection::certificates);
      reach(pageAs<CertificateView>()->scopeSection()->addButton());
      type(Qt::Key_Space);
      isOpen = [this] { return pageAs<CertificateView>()->scopeSection()->editor()->isVisible(); };
      break;
  }
  settle();
  ASSERT_TRUE(isOpen());
  QWidget* inside = focus();
  ASSERT_NE(inside, nullptr);
  type(Qt::Key_Escape);
  settle();
  EXPECT_FALSE(isOpen()) << "Esc on " << describe(inside).toStdString();
  EXPECT_TRUE(holds(page(), focus())) << describe(focus()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, EscClosesTheSheet,
                         ::testing::Values(Sheet::legalDocument, Sheet::ruleEditor, Sheet::certificateHelp,
                                           Sheet::certificateManager, Sheet::scopeEditor),
                         [](const ::testing::TestParamInfo<Sheet>& info) { return nameOf(info.param); });

// The scope editor opened from the bottom of the screen opens above its button.
TEST_F(KeyboardWindowTest, TheScopeEditorStaysOnTheScreen) {
  open();
  show(NimbraSection::certificates);
  ScopeSection* scope = pageAs<CertificateView>()->scopeSection();
  const QRect screen = root->screen()->availableGeometry();
  // The window placed so that the button sits near the screen's bottom edge, in the middle.
  const QPoint button = scope->addButton()->mapToGlobal(QPoint(0, 0));
  root->move(root->pos() + QPoint(screen.center().x() - 100 - button.x(), screen.bottom() - 40 - button.y()));
  settle();
  scope->setAddingScopeValue(true);
  settle();
  const QRect editor = scope->editor()->frameGeometry();
  EXPECT_TRUE(screen.contains(editor)) << editor.x() << "," << editor.y() << " " << editor.width() << "x" << editor.height()
                                       << " on a screen of " << screen.width() << "x" << screen.height();
  EXPECT_LT(editor.bottom(), scope->addButton()->mapToGlobal(QPoint(0, 0)).y()) << "above the button";
}

// --- Popups and the keyboard's way back -------------------------------------------------------

// The interface under `from` whose object is `object`, reached from parent to child the way a
// screen reader walks the tree, each child reading the one it was reached from as its parent.
QAccessibleInterface* reachedFrom(QAccessibleInterface* from, const QObject* object, QStringList& broken, int depth = 0) {
  if (!from || depth > 40) return nullptr;
  if (from->object() == object) return from;
  for (int i = 0; i < from->childCount(); ++i) {
    QAccessibleInterface* child = from->child(i);
    if (!child) continue;
    if (child->parent() != from || from->indexOfChild(child) != i)
      broken << QStringLiteral("%1 under %2").arg(child->text(QAccessible::Name), from->text(QAccessible::Name));
    if (QAccessibleInterface* found = reachedFrom(child, object, broken, depth + 1)) return found;
  }
  return nullptr;
}

// The window takes the keyboard back from another while a screen reader listens, so that the
// activation it was last told is the window's own.
void takeTheKeyboardBackWhileListening(QWidget* window) {
  {
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  }
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// The scope editor opened by the keyboard: a screen reader finds it from the application, as a
// dialog of the window named by its title, with every part inside it named; the keyboard is in its
// field, told by its name; and the window, active all along, is told of no activation.
TEST_F(KeyboardWindowTest, TheScopeEditorIsFoundFromTheApplicationWithItsFieldFocused) {
  open();
  takeTheKeyboardBackWhileListening(root.get());
  show(NimbraSection::certificates);
  ScopeSection* scope = pageAs<CertificateView>()->scopeSection();
  reach(scope->addButton());
  log->clear();
  type(Qt::Key_Space);
  settle();
  ScopeEntryEditor* editor = scope->editor();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(focus(), editor->field()) << describe(focus()).toStdString();

  QStringList broken;
  QAccessibleInterface* found = reachedFrom(QAccessible::queryAccessibleInterface(qApp), editor, broken);
  ASSERT_NE(found, nullptr) << "the editor is not in the tree";
  EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
  EXPECT_EQ(found->role(), QAccessible::Dialog);
  EXPECT_EQ(found->text(QAccessible::Name), QStringLiteral("添加授权范围"));
  std::map<QString, QAccessible::Role> inside;
  for (int i = 0; i < found->childCount(); ++i)
    if (QAccessibleInterface* child = found->child(i)) inside[child->text(QAccessible::Name)] = child->role();
  EXPECT_EQ(inside[QStringLiteral("添加授权范围")], QAccessible::EditableText);
  EXPECT_EQ(inside[editor->hintText()], QAccessible::StaticText) << editor->hintText().toStdString();
  EXPECT_EQ(inside[QStringLiteral("取消")], QAccessible::Button);
  EXPECT_EQ(inside[QStringLiteral("添加")], QAccessible::Button);

  const auto focused = log->focusEvents();
  ASSERT_FALSE(focused.empty());
  EXPECT_EQ(focused.back().object, editor->field());
  EXPECT_EQ(focused.back().name, QStringLiteral("添加授权范围"));
  for (const auto& event : log->busEvents()) {
    if (event.type != QAccessible::StateChanged) continue;
    auto* window = qobject_cast<QWidget*>(event.object.data());
    EXPECT_FALSE(window && window->isWindow()) << "an activation was told of " << describe(window).toStdString() << event.active;
  }

  // Gone, it is no longer among the window's children.
  type(Qt::Key_Escape);
  settle();
  broken.clear();
  EXPECT_EQ(reachedFrom(QAccessible::queryAccessibleInterface(qApp), editor, broken), nullptr);
  EXPECT_EQ(focus(), scope->addButton()) << describe(focus()).toStdString();
}

// The list of a session's transactions, opened by the keyboard: found from the application as a
// dialog of the window named by its title, the keyboard on its list, and no activation told.
TEST_F(KeyboardWindowTest, TheTransactionsPopoverIsFoundFromTheApplicationWithItsListFocused) {
  open();
  takeTheKeyboardBackWhileListening(root.get());
  SessionsView* view = showShopSession();
  reach(view->findChild<SessionDetailPane*>()->navigator()->allTransactionsButton());
  log->clear();
  type(Qt::Key_Space);
  settle();
  auto* popover = view->findChild<AllTransactionsPopover*>();
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(popover->isVisible());
  EXPECT_EQ(focus(), popover->listView()) << describe(focus()).toStdString();
  QStringList broken;
  QAccessibleInterface* found = reachedFrom(QAccessible::queryAccessibleInterface(qApp), popover, broken);
  ASSERT_NE(found, nullptr) << "the popover is not in the tree";
  EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
  EXPECT_EQ(found->role(), QAccessible::Dialog);
  EXPECT_EQ(found->text(QAccessible::Name), QStringLiteral("全部 HTTP 事务"));
  QStringList names;
  for (int i = 0; i < found->childCount(); ++i)
    if (QAccessibleInterface* child = found->child(i)) names << child->text(QAccessible::Name);
  EXPECT_TRUE(names.contains(QStringLiteral("关闭"))) << names.join(u", ").toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("共 3 条，点击可切换详情"))) << names.join(u", ").toStdString();
  for (const auto& event : log->busEvents()) {
    if (event.type != QAccessible::StateChanged) continue;
    auto* window = qobject_cast<QWidget*>(event.object.data());
    EXPECT_FALSE(window && window->isWindow()) << "an activation was told of " << describe(window).toStdString();
  }
}

// Which entry of the scope list the keyboard deletes, and where it is then.
struct ScopeDeletion {
  const char* name;
  int entries;
  int deleted;
  int keyboardRow;  // -1: the add button
};

class DeletingAScopeEntry : public KeyboardWindowTest, public ::testing::WithParamInterface<ScopeDeletion> {};

// The delete button of a row, the alert's 删除, and the window given the keyboard back by the
// window system before anything the alert's answer posted has run: the keyboard is on the row of
// the entry that moved into the deleted one's place, after the last on the row before it, with
// none left on the add button; never on the sidebar, and nothing gone is told.
TEST_P(DeletingAScopeEntry, LeavesTheKeyboardOnTheNextEntry) {
  const ScopeDeletion deletion = GetParam();
  open();
  show(NimbraSection::certificates);
  ScopeSection* scope = pageAs<CertificateView>()->scopeSection();
  const QStringList entries{QStringLiteral("a.example.test"), QStringLiteral("b.example.test"),
                            QStringLiteral("c.example.test")};
  for (int i = 0; i < deletion.entries; ++i) {
    scope->setNewScopeValue(entries[i]);
    ASSERT_TRUE(scope->addScopeEntry());
  }
  settle();
  reach(scope->deleteButton(deletion.deleted));
  type(Qt::Key_Space);
  QPointer<QMessageBox> alert = scope->deletionAlert();
  ASSERT_NE(alert, nullptr);
  QApplication::setActiveWindow(alert);
  settle();
  QAbstractButton* remove = nullptr;
  for (QAbstractButton* button : alert->buttons())
    if (alert->buttonRole(button) == QMessageBox::DestructiveRole) remove = button;
  ASSERT_NE(remove, nullptr);
  reach(remove);
  // The alert's own objects go with it (no screen reader holds them here to keep it a moment).
  std::set<QAccessible::Id> alertObjects;
  QList<QWidget*> inAlert = alert->findChildren<QWidget*>();
  inAlert << alert.data();
  for (QWidget* widget : inAlert)
    alertObjects.insert(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
  log->clear();
  type(Qt::Key_Space);
  QApplication::setActiveWindow(root.get());
  settle();

  QStringList left = entries.mid(0, deletion.entries);
  left.removeAt(deletion.deleted);
  ASSERT_EQ(scope->currentScopeList(), left);
  QWidget* expected = deletion.keyboardRow < 0 ? static_cast<QWidget*>(scope->addButton()) : scope->deleteButton(deletion.keyboardRow);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(focus(), expected) << describe(focus()).toStdString();
  if (deletion.keyboardRow >= 0 && focus()) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(focus())->text(QAccessible::Name),
              QStringLiteral("删除 ") + left[deletion.keyboardRow]);
  }
  const auto focused = log->focusEvents();
  ASSERT_FALSE(focused.empty());
  EXPECT_EQ(focused.back().object, expected) << log->focusNames().join(u", ").toStdString();
  for (const auto& event : focused) {
    auto* widget = qobject_cast<QWidget*>(event.object.data());
    EXPECT_FALSE(holds(root->sidebar(), widget) || holds(root->statusBar(), widget))
        << "a focus event named " << event.name.toStdString();
  }
  for (const auto& event : log->busEvents()) {
    if (event.type == QAccessible::ObjectDestroyed || event.id == 0 || alertObjects.count(event.id)) continue;
    EXPECT_NE(QAccessible::accessibleInterface(event.id), nullptr)
        << "told of an object gone: " << event.className.toStdString() << " " << event.name.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, DeletingAScopeEntry,
                         ::testing::Values(ScopeDeletion{"First", 3, 0, 0}, ScopeDeletion{"Middle", 3, 1, 1},
                                           ScopeDeletion{"Last", 3, 2, 1}, ScopeDeletion{"Only", 1, 0, -1}),
                         [](const ::testing::TestParamInfo<ScopeDeletion>& info) { return std::string(info.param.name); });

// The rule deleted through its alert, and the window given the keyboard back by the window system
// before anything the answer posted has run: the keyboard is on the rule that took its place.
TEST_F(KeyboardWindowTest, ARuleDeletedThroughItsAlertLeavesTheKeyboardOnTheRuleThatTookItsPlace) {
  open();
  const auto first = CaptureRuleDraft::make("tcp", "domain", "r001.example", CaptureAction::metadata);
  const auto second = CaptureRuleDraft::make("tcp", "domain", "r002.example", CaptureAction::metadata);
  ASSERT_TRUE(model().saveRules({first, second}));
  show(NimbraSection::rules);
  auto* rules = pageAs<RulesView>();
  rules->controller().selectRule(first);
  settle();
  reach(rules->listHeader()->deleteButton());
  type(Qt::Key_Space);
  QMessageBox* alert = rules->deletionAlert();
  ASSERT_NE(alert, nullptr);
  QApplication::setActiveWindow(alert);
  settle();
  for (QAbstractButton* button : alert->buttons())
    if (alert->buttonRole(button) == QMessageBox::DestructiveRole) reach(button);
  log->clear();
  type(Qt::Key_Space);
  QApplication::setActiveWindow(root.get());
  settle();
  ASSERT_EQ(model().rules().size(), 1u);
  ASSERT_NE(focus(), nullptr) << "the keyboard is nowhere";
  EXPECT_TRUE(holds(rules->table()->rowsView(), focus())) << describe(focus()).toStdString();
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(focus())->text(QAccessible::Name).contains(QStringLiteral("r002.example")))
      << describe(focus()).toStdString();
  for (const auto& event : log->focusEvents()) {
    auto* widget = qobject_cast<QWidget*>(event.object.data());
    EXPECT_FALSE(holds(root->sidebar(), widget) || holds(root->statusBar(), widget))
        << "a focus event named " << event.name.toStdString();
  }
}

// Each dialog and popup the keyboard opens from a control of a page, and the way it is closed.
enum class Opened {
  scopeEditorCancelled,
  scopeEditorAdded,
  scopeDeletionCancelled,
  ruleDeletionCancelled,
  ruleImportChosen,
  allTransactionsChosen,
  allTransactionsClosed,
};

std::string nameOf(Opened opened) {
  switch (opened) {
    case Opened::scopeEditorCancelled: return "ScopeEditorCancelled";
    case Opened::scopeEditorAdded: return "ScopeEditorAdded";
    case Opened::scopeDeletionCancelled: return "ScopeDeletionCancelled";
    case Opened::ruleDeletionCancelled: return "RuleDeletionCancelled";
    case Opened::ruleImportChosen: return "RuleImportChosen";
    case Opened::allTransactionsChosen: return "AllTransactionsChosen";
    case Opened::allTransactionsClosed: return "AllTransactionsClosed";
  }
  return {};
}

class ClosingGivesTheKeyboardBack : public KeyboardWindowTest, public ::testing::WithParamInterface<Opened> {
 protected:
  // Puts the keyboard on the control that opens it and returns that control.
  QWidget* opener() {
    switch (GetParam()) {
      case Opened::scopeEditorCancelled:
      case Opened::scopeEditorAdded:
        show(NimbraSection::certificates);
        return scope()->addButton();
      case Opened::scopeDeletionCancelled:
        show(NimbraSection::certificates);
        for (const char* entry : {"a.example.test", "b.example.test"}) {
          scope()->setNewScopeValue(QString::fromLatin1(entry));
          EXPECT_TRUE(scope()->addScopeEntry());
        }
        settle();
        return scope()->deleteButton(1);
      case Opened::ruleDeletionCancelled: {
        const auto rule = CaptureRuleDraft::make("tcp", "domain", "r001.example", CaptureAction::metadata);
        EXPECT_TRUE(model().saveRules({rule}));
        show(NimbraSection::rules);
        pageAs<RulesView>()->controller().selectRule(rule);
        settle();
        return pageAs<RulesView>()->listHeader()->deleteButton();
      }
      case Opened::ruleImportChosen:
        show(NimbraSection::rules);
        return pageAs<RulesView>()->importButton();
      case Opened::allTransactionsChosen:
      case Opened::allTransactionsClosed:
        return showShopSession()->findChild<SessionDetailPane*>()->navigator()->allTransactionsButton();
    }
    return nullptr;
  }
  // Opens it from the opener with the keyboard, answers or closes it, and tells whether it has a
  // window the window system gives the keyboard back from.
  bool openAndClose() {
    type(Qt::Key_Space);
    settle();
    switch (GetParam()) {
      case Opened::scopeEditorCancelled:
        reach(scope()->editor()->cancelButton());
        type(Qt::Key_Space);
        return false;
      case Opened::scopeEditorAdded:
        QTest::keyClicks(focus(), QStringLiteral("new.example.test"));
        reach(scope()->editor()->addButton());
        type(Qt::Key_Space);
        EXPECT_EQ(scope()->currentScopeList().size(), 1);
        return false;
      case Opened::scopeDeletionCancelled:
        answer(scope()->deletionAlert(), QMessageBox::RejectRole);
        return true;
      case Opened::ruleDeletionCancelled:
        answer(pageAs<RulesView>()->deletionAlert(), QMessageBox::RejectRole);
        return true;
      case Opened::ruleImportChosen: {
        type(Qt::Key_Return);  // the guide's "确定并选择文件"
        environment.advance(NimbraOverlayHost::kImportActionDelay);
        settle();
        QFileDialog* dialog = pageAs<RulesView>()->importFileDialog();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return true;
        dialog->setDirectory(QString::fromStdString(rules.path().string()));
        QApplication::setActiveWindow(dialog);
        settle();
        QTest::keyClicks(focus(), QStringLiteral("rules.txt"));
        waitFor([&] { return QApplication::activePopupWidget() != nullptr; });
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
        QApplication::processEvents();
        if (dialog->isVisible()) type(Qt::Key_Return);
        EXPECT_FALSE(dialog->isVisible());
        return true;
      }
      case Opened::allTransactionsChosen:
        type(Qt::Key_Down);
        type(Qt::Key_Return);
        return false;
      case Opened::allTransactionsClosed:
        reach(page()->findChild<AllTransactionsPopover*>()->closeButton());
        type(Qt::Key_Space);
        return false;
    }
    return false;
  }

  ScopeSection* scope() { return pageAs<CertificateView>()->scopeSection(); }
  void answer(QMessageBox* alert, QMessageBox::ButtonRole role) {
    ASSERT_NE(alert, nullptr);
    QApplication::setActiveWindow(alert);
    settle();
    for (QAbstractButton* button : alert->buttons())
      if (alert->buttonRole(button) == role) reach(button);
    type(Qt::Key_Space);
  }

  testing::TemporaryFolder rules;
};

// Closed, it gives the keyboard back to the control that opened it, with a window of its own also
// when the window system gives the window the keyboard back before anything posted has run, and
// tells a screen reader of no control on the sidebar or the status bar on the way.
TEST_P(ClosingGivesTheKeyboardBack, ToItsOpener) {
  std::ofstream(rules / "rules.txt") << "tcp domain r001.example metadata\n";
  open();
  QPointer<QWidget> from = opener();
  reach(from);
  log->clear();
  if (openAndClose()) QApplication::setActiveWindow(root.get());
  if (HasFatalFailure()) return;
  settle();
  ASSERT_FALSE(from.isNull());
  EXPECT_EQ(focus(), from.data()) << describe(focus()).toStdString();
  for (const auto& event : log->focusEvents()) {
    auto* widget = qobject_cast<QWidget*>(event.object.data());
    EXPECT_FALSE(holds(root->sidebar(), widget) || holds(root->statusBar(), widget))
        << "a focus event named " << event.name.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(KeyboardWindow, ClosingGivesTheKeyboardBack,
                         ::testing::Values(Opened::scopeEditorCancelled, Opened::scopeEditorAdded,
                                           Opened::scopeDeletionCancelled, Opened::ruleDeletionCancelled,
                                           Opened::ruleImportChosen, Opened::allTransactionsChosen,
                                           Opened::allTransactionsClosed),
                         [](const ::testing::TestParamInfo<Opened>& info) { return nameOf(info.param); });

// --- The focus can be seen --------------------------------------------------------------------

// Every Tab stop of every page, the sidebar and the status bar, and of the confirmations whose
// filled buttons once hid the ring, in both colour schemes.
TEST_F(KeyboardWindowTest, EveryTabStopShowsTheFocusInBothSchemes) {
  open();
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    NimbraAppearance::instance().setPreference(scheme);
    const std::string where = scheme == NimbraAppearance::Preference::dark ? "dark " : "light ";
    for (const NimbraSection section : kAllNimbraSections) {
      show(section);
      EXPECT_EQ(test::unseenFocus(page()).join(u'\n').toStdString(), "") << where << to_string(section);
    }
    EXPECT_EQ(test::unseenFocus(root->sidebar()).join(u'\n').toStdString(), "") << where;
    EXPECT_EQ(test::unseenFocus(root->statusBar()).join(u'\n').toStdString(), "") << where;
    for (const auto kind : {CaptureExportConfirmation::Kind::jsonl, CaptureExportConfirmation::Kind::clearSessions}) {
      host().requestExportConfirmation(CaptureExportConfirmation::make(kind), [] {});
      settle();
      NimbraOverlay* confirmation = host().overlay(Layer::captureExport);
      ASSERT_NE(confirmation, nullptr);
      confirmation->finishTransition();
      EXPECT_EQ(test::unseenFocus(confirmation).join(u'\n').toStdString(), "") << where;
      host().dismissCaptureExportConfirmation();
      settle();
    }
  }
}

TEST_F(KeyboardWindowTest, TheConsentShowsTheFocusOnEveryControl) {
  open(false);
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    NimbraAppearance::instance().setPreference(scheme);
    auto* consentOverlay = dynamic_cast<NimbraLegalOverlay*>(host().overlay(Layer::consent));
    ASSERT_NE(consentOverlay, nullptr);
    consentOverlay->confirmationBox()->click();  // "同意并继续" takes the focus only once it can be pressed
    settle();
    EXPECT_EQ(test::unseenFocus(consentOverlay).join(u'\n').toStdString(), "");
    consentOverlay->confirmationBox()->click();
  }
}

}  // namespace
}  // namespace nimbra
