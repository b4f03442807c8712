#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "app/NimbraUpdater.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/PeerDBusConnection.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/kit/accessibility/NimbraAtSpiFocus.h"
#include "ui/settings/AppearanceSettingsSection.h"
#include "ui/settings/SettingsRows.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/NimbraApplicationDelegate.h"
#include "ui/shell/NimbraMainWindow.h"
#include "ui/shell/NimbraOverlayHost.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using QuitSource = NimbraApplicationDelegate::QuitSource;

class ApplicationDelegateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    delegate.reset();
    window.reset();
    setInterfaceLanguage("zh-Hans");
  }

  void make(bool directDownload, bool trayAvailable, NimbraOverlayTable overlays = nimbraOverlayTable()) {
    root = new NimbraRootView(environment.dependencies(), nullptr, nimbraPageTable(), std::move(overlays));
    window = std::make_unique<NimbraMainWindow>(root);
    NimbraUpdater::Environment updaterEnvironment;
    updaterEnvironment.isDirectDownloadEdition = [directDownload] { return directDownload; };
    updaterEnvironment.defaults = &UserDefaults::standard();
    updaterEnvironment.scheduler = environment.scheduler.get();
    updater = std::make_unique<NimbraUpdater>(updaterEnvironment);
    NimbraApplicationDelegate::Environment delegateEnvironment;
    delegateEnvironment.model = &root->model();
    delegateEnvironment.isTrayAvailable = [this] { return trayAvailable_; };
    delegateEnvironment.isDirectDownloadEdition = [directDownload] { return directDownload; };
    delegateEnvironment.updater = updater.get();
    delegateEnvironment.scheduler = environment.scheduler.get();
    delegateEnvironment.defaults = &UserDefaults::standard();
    delegateEnvironment.exit = [this](int code) { exitCodes.push_back(code); };
    trayAvailable_ = trayAvailable;
    delegate = std::make_unique<NimbraApplicationDelegate>(std::move(delegateEnvironment), *window);
    delegate->willFinishLaunching();
    window->show();
    delegate->didFinishLaunching();
    QCoreApplication::processEvents();
  }

  // The titles of a menu's items, "-" for a separator, with each shortcut after a tab.
  static QStringList items(QMenu* menu) {
    QStringList result;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) {
        result << QStringLiteral("-");
        continue;
      }
      QString item = action->text();
      if (!action->shortcut().isEmpty()) item += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
      result << item;
    }
    return result;
  }
  QMenu* menu(int index) { return delegate->menuBar()->actions().at(index)->menu(); }
  QAction* action(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
      if (action->text() == title) return action;
    return nullptr;
  }
  void settleQueuedCalls() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // The capture engine behind the model: its shutdown waits until the test completes it.
  test::FakeCaptureTunnel& quit() { return *environment.tunnel; }
  // Forgets the shutdowns so far, for a new application in the same test.
  void resetQuit() {
    quit().shutdowns = 0;
    quit().pendingShutdown = nullptr;
  }
  using DisableCalls = std::vector<std::pair<std::string, std::uint16_t>>;

  test::AppModelTestEnvironment environment;
  NimbraRootView* root = nullptr;
  std::unique_ptr<NimbraMainWindow> window;
  std::unique_ptr<NimbraUpdater> updater;
  std::unique_ptr<NimbraApplicationDelegate> delegate;
  std::vector<int> exitCodes;
  bool trayAvailable_ = false;
};

TEST_F(ApplicationDelegateTest, MenuTreeOfTheDirectDownloadEdition) {
  make(/*directDownload=*/true, /*trayAvailable=*/false);
  ASSERT_EQ(delegate->menuBar()->actions().size(), 3);
  EXPECT_EQ(items(menu(0)), (QStringList{"关于 Nimbra Zorve", "-", "检查更新…", "-", "隐藏 Nimbra Zorve\tCtrl+H", "-",
                                         "退出 Nimbra Zorve\tCtrl+Q"}));
  EXPECT_EQ(items(menu(1)), (QStringList{"撤销\tCtrl+Z", "重做\tCtrl+Shift+Z", "-", "剪切\tCtrl+X", "复制\tCtrl+C",
                                         "粘贴\tCtrl+V", "全选\tCtrl+A"}));
  EXPECT_EQ(items(menu(2)), (QStringList{"最小化\tCtrl+M", "缩放", "-", "全部置于前面"}));
  EXPECT_EQ(menu(1)->title(), QStringLiteral("编辑"));
  EXPECT_EQ(menu(2)->title(), QStringLiteral("窗口"));
  // Unconfigured (no feed in this build): the item is there but cannot check.
  EXPECT_FALSE(action(menu(0), QStringLiteral("检查更新…"))->isEnabled());
}

TEST_F(ApplicationDelegateTest, TheStoreEditionHasNoUpdateItem) {
  make(/*directDownload=*/false, /*trayAvailable=*/false);
  EXPECT_EQ(items(menu(0)),
            (QStringList{"关于 Nimbra Zorve", "-", "隐藏 Nimbra Zorve\tCtrl+H", "-", "退出 Nimbra Zorve\tCtrl+Q"}));
}

TEST_F(ApplicationDelegateTest, MenusAndTheTrayMenuAreRebuiltInTheNewLanguage) {
  make(/*directDownload=*/true, /*trayAvailable=*/true);
  ASSERT_NE(delegate->statusItem(), nullptr);
  const QIcon icon = delegate->statusItem()->icon();
  setInterfaceLanguage("en");
  settleQueuedCalls();
  EXPECT_EQ(items(menu(0)), (QStringList{"About Nimbra Zorve", "-", "Check for Updates…", "-",
                                         "Hide Nimbra Zorve\tCtrl+H", "-", "Quit Nimbra Zorve\tCtrl+Q"}));
  EXPECT_EQ(menu(1)->title(), QStringLiteral("Edit"));
  EXPECT_EQ(items(menu(1)).at(4), QStringLiteral("Copy\tCtrl+C"));
  EXPECT_EQ(items(menu(2)), (QStringList{"Minimize\tCtrl+M", "Zoom", "-", "Bring All to Front"}));
  EXPECT_EQ(items(delegate->statusItem()->contextMenu()),
            (QStringList{"Open Nimbra Zorve", "-", "Quit Nimbra Zorve"}));
  // The tray item itself stays as it was.
  EXPECT_EQ(delegate->statusItem()->toolTip(), QStringLiteral("Nimbra Zorve"));
  EXPECT_EQ(delegate->statusItem()->icon().cacheKey(), icon.cacheKey());
}

// Every text of the window that reads otherwise in `to` than in `from`, as `from` says it.
QSet<QString> wordsOnlyOf(std::string_view from, std::string_view to) {
  QSet<QString> words;
  for (const auto& [key, text] : stringTable("en")) {
    const std::string before = localizedString(key, from);
    if (before != localizedString(key, to)) words.insert(QString::fromStdString(before));
  }
  return words;
}

// The accessible objects showing now under `top`, by their ids, reached as a screen reader walks
// the window: through each object's children, passing over what is not showing.
QSet<QAccessible::Id> showingUnder(QAccessibleInterface* top) {
  QSet<QAccessible::Id> showing;
  const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || !node->isValid() || node->state().invisible) return;
    showing.insert(QAccessible::uniqueId(node));
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(top);
  return showing;
}

// The texts a screen reader that read the window before (`known`: what was showing then) finds
// under `top` now: it keeps an object it knew showing as such until it is told the object is
// hidden (`toldHidden`), and reads any other as it is now.
QStringList textsAScreenReaderFinds(QAccessibleInterface* top, const QSet<QAccessible::Id>& known,
                                    const QSet<const QObject*>& toldHidden) {
  QStringList texts;
  const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || !node->isValid() || toldHidden.contains(node->object())) return;
    if (!known.contains(QAccessible::uniqueId(node)) && node->state().invisible) return;
    texts << node->text(QAccessible::Name) << node->text(QAccessible::Description);
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(top);
  return texts;
}

// Switched with the keyboard on the appearance section's 应用 (or 恢复默认设置) and confirmed with
// Return, the interface language is told in the new language only: from the confirmation on, the keyboard
// goes straight to the new section's apply button, nothing is told of a control or menu bar that
// is gone or in the old language's words, and the menu bar stays the same objects, retitled. A
// screen reader listens on the bus throughout: what it knew showing in the old language and was
// not told hidden (the section replaced, kept a moment for it) would be read again as it
// introduces the new section.
TEST_F(ApplicationDelegateTest, ALanguageSwitchIsToldInTheNewLanguageOnly) {
  testing::PeerDBusConnection bus(QStringLiteral("nimbra-language-switch"));
  ASSERT_TRUE(bus.isConnected()) << bus.error().toStdString();
  NimbraAtSpiFocus::sendOn(bus.served());
  const std::shared_ptr<void> noBusAfter(nullptr, [](void*) {
    NimbraAtSpiFocus::sendOn(QDBusConnection(QStringLiteral("nimbra-no-connection")));
  });
  NimbraOverlayTable overlays = nimbraOverlayTable();
  overlays.hasAcceptedCurrentLegalVersion = [] { return true; };
  make(/*directDownload=*/true, /*trayAvailable=*/false, std::move(overlays));
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  NimbraAppModel& model = root->model();
  const auto settle = [&] {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      environment.pump();
    }
  };
  model.setSelectedSection(NimbraSection::settings);
  settle();
  auto* page = qobject_cast<SettingsView*>(root->currentPage());
  ASSERT_NE(page, nullptr);
  page->selectCategory(SettingsCategory::appearance);
  settle();
  // The footer button of the section shown now that confirms the switch.
  const auto footerButton = [&](bool restore) -> QWidget* {
    auto* section = qobject_cast<AppearanceSettingsSection*>(page->section());
    if (!section) return nullptr;
    return restore ? section->footer()->restoreDefaultsButton() : section->footer()->applyButton();
  };

  // The menu bar, its menus and every item, as they stand before any switch.
  const QPointer<QMenuBar> bar = delegate->menuBar();
  std::vector<QPointer<QAction>> menuItems;
  for (QAction* title : bar->actions()) {
    menuItems.emplace_back(title);
    for (QAction* item : title->menu()->actions()) menuItems.emplace_back(item);
  }

  // Restoring the defaults switches back to Simplified Chinese.
  struct Switch {
    AppInterfaceLanguage to;
    std::string_view from, code;
    bool restore;
  };
  const Switch switches[] = {{AppInterfaceLanguage::english, "zh-Hans", "en", false},
                             {AppInterfaceLanguage::japanese, "en", "ja", false},
                             {AppInterfaceLanguage::simplifiedChinese, "ja", "zh-Hans", true}};
  for (const Switch& step : switches) {
    SCOPED_TRACE(std::string(step.from) + " to " + std::string(step.code));
    test::PlatformAccessibilityOn listening;
    if (!step.restore) model.setInterfaceLanguage(step.to);
    QWidget* opener = footerButton(step.restore);
    ASSERT_NE(opener, nullptr);
    opener->setFocus(Qt::TabFocusReason);
    settle();
    QAccessibleInterface* windowAccessible = QAccessible::queryAccessibleInterface(window.get());
    const QSet<QAccessible::Id> known = showingUnder(windowAccessible);
    QTest::keyClick(opener, Qt::Key_Space);
    NimbraOverlay* confirmation = root->overlayHost().overlay(NimbraOverlayHost::Layer::settings);
    ASSERT_NE(confirmation, nullptr);
    const QPointer<QWidget> oldSection = page->section();

    test::AccessibilityEventRecorder log;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The confirmation fades out before the apply runs.
    confirmation->finishTransition();
    settle();
    environment.advance(NimbraOverlayHost::kSettingsActionDelay);
    settle();
    ASSERT_EQ(model.appliedInterfaceLanguage(), step.to);
    EXPECT_TRUE(!oldSection || !oldSection->isVisible()) << "the section is built anew";

    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "the keyboard is nowhere";
    EXPECT_EQ(focus, footerButton(step.restore)) << test::describeWidget(focus).toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name).toStdString(),
              localizedString(step.restore ? "恢复默认设置" : "应用", step.code));
    const auto focused = log.focusEvents();
    ASSERT_FALSE(focused.empty());
    EXPECT_EQ(focused.back().object, focus) << log.focusNames().join(QStringLiteral(", ")).toStdString();
    for (const auto& event : focused) {
      auto* widget = qobject_cast<QWidget*>(event.object.data());
      EXPECT_TRUE(widget && widget->isVisible()) << "a focus event named " << event.name.toStdString() << " ("
                                                 << event.className.toStdString() << "), now gone";
    }
    EXPECT_EQ(log.busEventsAboutGoneObjects().join(u'\n').toStdString(), "");
    const QSet<QString> oldWords = wordsOnlyOf(step.from, step.code);
    for (const auto& event : log.busEvents()) {
      EXPECT_FALSE(oldWords.contains(event.name))
          << "told in the old language: \"" << event.name.toStdString() << "\" (" << event.className.toStdString() << ")";
    }
    QSet<const QObject*> toldHidden;
    for (const auto& event : log.busEvents())
      if (event.type == QAccessible::ObjectHide && event.child < 0) toldHidden.insert(event.object.data());
    for (const QString& text : textsAScreenReaderFinds(windowAccessible, known, toldHidden))
      EXPECT_FALSE(oldWords.contains(text)) << "still showing in the old language: \"" << text.toStdString() << "\"";

    // The same bar, menus and items, in the new language.
    ASSERT_EQ(delegate->menuBar(), bar.data());
    std::size_t index = 0;
    for (QAction* title : bar->actions()) {
      ASSERT_LT(index, menuItems.size());
      EXPECT_EQ(menuItems[index++], title);
      for (QAction* item : title->menu()->actions()) {
        ASSERT_LT(index, menuItems.size());
        EXPECT_EQ(menuItems[index++], item);
      }
    }
    EXPECT_EQ(index, menuItems.size());
    EXPECT_EQ(menu(1)->title(), QString::fromStdString(localizedString("编辑", step.code)));
    EXPECT_EQ(items(menu(2)).at(0), QString::fromStdString(localizedString("最小化", step.code)) + QStringLiteral("\tCtrl+M"));
  }
}

TEST_F(ApplicationDelegateTest, TrayItemFollowsTheSettingAndTheTray) {
  make(/*directDownload=*/false, /*trayAvailable=*/true);
  // Nothing stored: shown.
  ASSERT_NE(delegate->statusItem(), nullptr);
  UserDefaults::standard().set(NimbraAppModel::kMenuBarStatusKey, false);
  settleQueuedCalls();
  EXPECT_EQ(delegate->statusItem(), nullptr);
  // A value that is not a flag counts as shown.
  UserDefaults::standard().set(NimbraAppModel::kMenuBarStatusKey, std::string("no"));
  settleQueuedCalls();
  EXPECT_NE(delegate->statusItem(), nullptr);
  // Without a tray there is never an item.
  trayAvailable_ = false;
  UserDefaults::standard().set(NimbraAppModel::kMenuBarStatusKey, true);
  settleQueuedCalls();
  EXPECT_EQ(delegate->statusItem(), nullptr);
}

TEST_F(ApplicationDelegateTest, ClosingHidesToTheTrayOrMinimizesWithoutOne) {
  make(/*directDownload=*/false, /*trayAvailable=*/true);
  EXPECT_FALSE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(exitCodes.empty());
  delegate->showMainWindow();
  settleQueuedCalls();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());

  UserDefaults::standard().set(NimbraAppModel::kMenuBarStatusKey, false);
  settleQueuedCalls();
  ASSERT_EQ(delegate->statusItem(), nullptr);
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMinimized());
  delegate->showMainWindow();
  settleQueuedCalls();
  EXPECT_FALSE(window->isMinimized());
}

TEST_F(ApplicationDelegateTest, TheQuitPathShutsDownOnceThenExitsZero) {
  make(/*directDownload=*/true, /*trayAvailable=*/false);
  action(menu(0), QStringLiteral("退出 Nimbra Zorve"))->trigger();
  EXPECT_EQ(quit().shutdowns, 1);
  EXPECT_TRUE(delegate->isWaitingForCaptureShutdown());
  // A second request while the first is stopping capture starts nothing new.
  delegate->requestQuit(QuitSource::signal);
  delegate->requestQuit(QuitSource::user);
  EXPECT_EQ(quit().shutdowns, 1);
  EXPECT_TRUE(exitCodes.empty());
  quit().pendingShutdown();
  settleQueuedCalls();
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_EQ(quit().disableCalls, DisableCalls{});
  // The window may close now.
  EXPECT_TRUE(window->close());
}

TEST_F(ApplicationDelegateTest, AShutdownThatHangsEndsAfterTheBoundedWaitWithTheProxyHandedBack) {
  make(/*directDownload=*/true, /*trayAvailable=*/false);
  delegate->requestQuit(QuitSource::sessionEnd);
  environment.scheduler->advance(3999ms);
  settleQueuedCalls();
  EXPECT_TRUE(exitCodes.empty());
  environment.scheduler->advance(1ms);
  settleQueuedCalls();
  EXPECT_EQ(quit().disableCalls, (DisableCalls{{"127.0.0.1", 8899}}));
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  // A completion that comes after all changes nothing.
  quit().pendingShutdown();
  settleQueuedCalls();
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(ApplicationDelegateTest, TheStoreEditionAsksBeforeQuittingWhileTheDesktopPointsHere) {
  quit().canModify = false;
  quit().pointDesktopProxyHere(true, true);
  make(/*directDownload=*/false, /*trayAvailable=*/false);
  const auto clickAlertButton = [&](const char* key) {
    QMessageBox* alert = delegate->quitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("127.0.0.1:8899")));
    for (QAbstractButton* button : alert->buttons())
      if (button->text() == QString::fromStdString(localized(key))) button->click();
    settleQueuedCalls();
  };
  delegate->requestQuit(QuitSource::user);
  EXPECT_EQ(quit().shutdowns, 0);
  clickAlertButton("取消");
  EXPECT_EQ(quit().shutdowns, 0);
  // Without the desktop's settings program, "打开网络设置" says so in the notice.
  delegate->requestQuit(QuitSource::user);
  clickAlertButton("打开网络设置");
  EXPECT_EQ(quit().shutdowns, 0);
  ASSERT_TRUE(root->model().alertMessage());
  EXPECT_TRUE(root->model().alertMessage()->contains(QStringLiteral("gnome-control-center")));
  EXPECT_NE(root->overlayHost().notice(), nullptr);
  root->model().setAlertMessage(std::nullopt);
  environment.launcher->installed.insert(QStringLiteral("gnome-control-center"));
  delegate->requestQuit(QuitSource::user);
  clickAlertButton("打开网络设置");
  ASSERT_EQ(environment.launcher->started.size(), 1u);
  EXPECT_EQ(environment.launcher->started[0].second, QStringList{QStringLiteral("network")});
  EXPECT_FALSE(root->model().alertMessage());
  EXPECT_EQ(quit().shutdowns, 0);
  delegate->requestQuit(QuitSource::user);
  clickAlertButton("仍然退出");
  EXPECT_EQ(quit().shutdowns, 1);
  quit().pendingShutdown();
  settleQueuedCalls();
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// A signal or the session's end while the store edition's quit alert waits for an answer does
// not wait with it: the alert goes, capture is shut down and the application ends.
TEST_F(ApplicationDelegateTest, ASignalOrTheSessionsEndQuitsEvenWithTheQuitAlertOpen) {
  for (const QuitSource source : {QuitSource::signal, QuitSource::sessionEnd}) {
    resetQuit();
    quit().canModify = false;
    quit().pointDesktopProxyHere(true, true);
    exitCodes.clear();
    delegate.reset();
    window.reset();
    make(/*directDownload=*/false, /*trayAvailable=*/false);
    delegate->requestQuit(QuitSource::user);
    QPointer<QMessageBox> alert = delegate->quitAlert();
    ASSERT_NE(alert, nullptr);
    // The user asking again only finds the question again.
    delegate->requestQuit(QuitSource::user);
    EXPECT_EQ(quit().shutdowns, 0);
    delegate->requestQuit(source);
    EXPECT_EQ(delegate->quitAlert(), nullptr);
    EXPECT_EQ(quit().shutdowns, 1);
    EXPECT_TRUE(alert.isNull() || !alert->isVisible());
    quit().pendingShutdown();
    settleQueuedCalls();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
  }
}

TEST_F(ApplicationDelegateTest, NoAlertWithOneProxyOursOrForASignal) {
  quit().canModify = false;
  quit().pointDesktopProxyHere(true, false);
  make(/*directDownload=*/false, /*trayAvailable=*/false);
  delegate->requestQuit(QuitSource::user);
  EXPECT_EQ(delegate->quitAlert(), nullptr);
  EXPECT_EQ(quit().shutdowns, 1);

  resetQuit();
  quit().pointDesktopProxyHere(true, true);
  delegate.reset();
  window.reset();
  make(/*directDownload=*/false, /*trayAvailable=*/false);
  delegate->requestQuit(QuitSource::signal);
  EXPECT_EQ(delegate->quitAlert(), nullptr);
  EXPECT_EQ(quit().shutdowns, 1);
}

TEST_F(ApplicationDelegateTest, TheEndOfTheApplicationStopsCaptureOnce) {
  make(/*directDownload=*/false, /*trayAvailable=*/false);
  delegate->willTerminate();
  delegate->willTerminate();
  EXPECT_EQ(quit().stops, 1);
}

TEST(StatusItemSetting, AbsentOrNotAFlagMeansShown) {
  test::AppModelTestEnvironment environment;
  auto& defaults = UserDefaults::standard();
  EXPECT_TRUE(NimbraAppModel::storedMenuBarStatus(defaults));
  const std::pair<DefaultsValue, bool> rows[] = {
      {DefaultsValue(false), false}, {DefaultsValue(true), true}, {DefaultsValue(std::string("no")), true},
      {DefaultsValue(std::int64_t{0}), false}, {DefaultsValue(std::int64_t{1}), true},
  };
  for (const auto& [value, shown] : rows) {
    defaults.set(NimbraAppModel::kMenuBarStatusKey, value);
    EXPECT_EQ(NimbraAppModel::storedMenuBarStatus(defaults), shown);
  }
}

}  // namespace
}  // namespace nimbra
