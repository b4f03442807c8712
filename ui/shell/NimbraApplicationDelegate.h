#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include "app/updater/UpdateQuitPath.h"
#include "platform/NotificationCenter.h"

class QMenuBar;

namespace nimbra {

class NimbraAppModel;
class NimbraMainWindow;
class NimbraUpdater;
class Scheduler;
class UserDefaults;

// The application's shell around the window: the menu bar (its menus and items retitled in the
// new language whenever the interface language changes), the tray item with its menu (when a tray exists and the
// setting asks for it), what closing the window does, bringing the window back, and the one
// quit path every way of quitting takes (menu, Ctrl+Q, tray, signals, logout, an update): capture
// is shut down and the desktop proxy handed back before the process ends, with a bounded wait.
class NimbraApplicationDelegate : public QObject, public UpdateQuitPath {
  Q_OBJECT

 public:
  enum class QuitSource { user, signal, sessionEnd, update };

  struct Environment {
    // What the quit path stops and hands back: capture and the desktop proxy.
    NimbraAppModel* model = nullptr;
    std::function<bool()> isTrayAvailable;
    std::function<bool()> isDirectDownloadEdition;
    NimbraUpdater* updater = nullptr;
    Scheduler* scheduler = nullptr;
    UserDefaults* defaults = nullptr;
    // Ends the event loop with an exit code.
    std::function<void(int)> exit;
    std::chrono::milliseconds quitTimeout{4000};
  };

  NimbraApplicationDelegate(Environment environment, NimbraMainWindow& window, QObject* parent = nullptr);
  ~NimbraApplicationDelegate() override;

  // Before the window shows: configures the updater and builds the menus.
  void willFinishLaunching();
  // After the window showed: the tray item and the observers of settings and language changes.
  void didFinishLaunching();
  // The application's end (after the event loop): stops capture once more, drops the observers.
  void willTerminate();

  // Gives the menu bar's and the tray menu's menus and items the titles of the interface language
  // now in effect; they stay the same objects.
  void retitleMenus();
  // Shows or removes the tray item as the stored setting says.
  void updateStatusItem();
  // Brings the main window back: shown, not minimized, raised and activated.
  void showMainWindow();
  // What the window's close button does: hides the window when the tray item exists, else
  // minimizes it so the application stays reachable; answers false (the window stays alive).
  // While quitting, the window may close.
  bool handleCloseRequest();

  // The quit guard. In the store edition, when both desktop proxies still point at the local
  // proxy, a quit the user asked for first asks whether to open the network settings, quit
  // anyway or cancel; every other quit goes straight to the shutdown, and one that comes while
  // the question is open (a signal, the session's end) closes it and quits. A quit already under
  // way makes a second request do nothing.
  void requestQuit(QuitSource source);
  void quitToInstallUpdate() override { requestQuit(QuitSource::update); }

  bool isWaitingForCaptureShutdown() const { return waitingForShutdown_; }
  QSystemTrayIcon* statusItem() const { return statusItem_; }
  QMessageBox* quitAlert() const { return quitAlert_; }
  QMenuBar* menuBar() const;

 private:
  void beginShutdown();
  void finishQuit();
  void showQuitAlert();
  void buildMenus();
  // Sets `action`'s title from `key` now and at each retitling.
  QAction* titled(QAction* action, std::string_view key);
  QMenu* addTitledMenu(QMenuBar* bar, std::string_view key);
  void updateCheckForUpdatesItem();
  QMenu* makeStatusMenu();
  void sendToFocusWidget(const char* slot);
  void removeObservers();

  Environment environment_;
  NimbraMainWindow& window_;
  QPointer<QSystemTrayIcon> statusItem_;
  QPointer<QMessageBox> quitAlert_;
  QPointer<QMenu> statusMenu_;
  struct Title {
    QPointer<QAction> action;
    std::string_view key;
  };
  // Every titled menu and item of the menu bar and the tray menu, with its key.
  std::vector<Title> titles_;
  QPointer<QAction> checkForUpdates_;
  std::uint64_t defaultsObserver_ = 0;
  NotificationCenter::Registration languageObserver_;
  std::shared_ptr<bool> alive_;
  bool waitingForShutdown_ = false;
  bool finishing_ = false;
  bool quitting_ = false;
  bool terminated_ = false;
};

}  // namespace nimbra
