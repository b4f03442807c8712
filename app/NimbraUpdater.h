#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "app/updater/UpdateController.h"
#include "app/updater/UpdateQuitPath.h"
#include "app/updater/UpdateUserDriver.h"

namespace nimbra {

class Scheduler;
class UserDefaults;

// The application's self-updater in the direct-download edition. It decides from the running
// edition and from two build settings (the feed address and the Ed25519 public key) whether
// self-updating is possible at all, starts the update controller, mirrors three of its values
// for the settings page, serves the "检查更新…" menu item, and installs a verified update only
// through the application's quit path, after capture has been shut down.
//
// Unconfigured (store edition, sandbox, no or invalid build settings, or a failed start) it does
// nothing: `canCheckForUpdates` stays false, so the menu item is disabled and the settings page
// shows its options disabled. Main thread only.
//
// Wiring by the window shell: configure() before the menus are built; setUserDriver() with the
// window's update dialogs; setQuitPath() with the quit path, which calls installPendingUpdate()
// on every quit once capture is shut down; the program entry calls relaunchIfRequested() after
// the event loop has ended.
class NimbraUpdater : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
  Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks NOTIFY automaticallyChecksChanged)
  Q_PROPERTY(bool automaticallyInstalls READ automaticallyInstalls NOTIFY automaticallyInstallsChanged)

 public:
  // Everything the updater takes from the process. The shared instance uses processEnvironment();
  // tests build their own instance with theirs.
  struct Environment {
    std::string feedAddress;      // build setting; must be an https address
    std::string publicKeyBase64;  // build setting; standard Base64 of a 32-byte Ed25519 key
    std::string currentVersion;   // the running build's version
    std::function<bool()> isDirectDownloadEdition;
    UserDefaults* defaults = nullptr;       // where the two automatic settings are kept
    std::filesystem::path downloadFolder;   // created 0700; downloads are 0600
    std::filesystem::path programPath;      // the program file an update replaces
    Scheduler* scheduler = nullptr;         // the automatic checks' timer
    // Starts `program` in place of this process; returns only when that failed.
    std::function<void(const std::filesystem::path& program)> relaunch;
  };

  // The process's values: the build settings, the project version, the edition test below, the
  // standard user defaults, "Updates" in the application data folder, the running program, a
  // QtScheduler and execv.
  static Environment processEnvironment();

  // The one instance, created on first use and never released.
  static NimbraUpdater& shared();

  explicit NimbraUpdater(Environment environment, QObject* parent = nullptr);
  ~NimbraUpdater() override;

  // The direct-download edition: no store receipt file ("receipt" under the installation's
  // share/nimbra-zorve folder) and neither APP_SANDBOX_CONTAINER_ID nor FLATPAK_ID in the
  // environment. The menu and the settings page use the same test.
  static bool isDirectDownloadEdition();

  // Sets the updater up once; does nothing in the store edition, with invalid build settings or
  // when already configured. A start failure writes one system-log line.
  void configure();

  bool isConfigured() const { return isConfigured_; }
  bool canCheckForUpdates() const { return canCheckForUpdates_; }
  bool automaticallyChecks() const { return automaticallyChecks_; }
  bool automaticallyInstalls() const { return automaticallyInstalls_; }

  // Present only after a successful configure(). The settings page changes the two automatic
  // settings through it (setAutomaticallyChecksForUpdates, setAutomaticallyDownloadsUpdates);
  // the mirrors above follow one main-loop turn later.
  UpdateController* controller() const { return controller_.get(); }

  // The action of the "检查更新…" menu item and of the settings page's check button (no sender):
  // a check the user started, when one is possible; otherwise nothing.
  void checkForUpdates(QObject* sender = nullptr);
  // Whether the menu item is enabled: `canCheckForUpdates`, whatever the item.
  bool validateMenuItem(const QObject* item) const;

  // Not owned; may be set before or after configure().
  void setUserDriver(UpdateUserDriver* driver);
  void setQuitPath(UpdateQuitPath* quitPath);

  // --- Called by the quit path ---

  // Installs the verified update that is waiting, if any, replacing the program file; `done`
  // runs on the main thread afterwards (also when nothing waits or installing failed, which
  // never stops the quit).
  void installPendingUpdate(std::function<void()> done);
  // After the event loop has ended: starts the installed program in place of this process when
  // the user chose "install and relaunch"; otherwise returns at once.
  void relaunchIfRequested();

 signals:
  void isConfiguredChanged(bool value);
  void canCheckForUpdatesChanged(bool value);
  void automaticallyChecksChanged(bool value);
  void automaticallyInstallsChanged(bool value);
  void changed();

 private:
  void setMirror(bool& field, bool value, void (NimbraUpdater::*signal)(bool));

  Environment environment_;
  bool isConfigured_ = false;
  bool canCheckForUpdates_ = false;
  bool automaticallyChecks_ = false;
  bool automaticallyInstalls_ = false;
  std::unique_ptr<UpdateController> controller_;
  UpdateUserDriver* userDriver_ = nullptr;
  UpdateQuitPath* quitPath_ = nullptr;
};

}  // namespace nimbra
