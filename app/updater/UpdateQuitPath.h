#pragma once

namespace nimbra {

// The application's one quit path, as the updater uses it to install a verified update. The
// window shell implements it (tests fake it).
//
// Contract: `quitToInstallUpdate` quits the application the way every quit does: capture is shut
// down and the desktop proxy handed back (TunnelManager::shutdown) first. Every quit, this one
// included, then calls NimbraUpdater::installPendingUpdate and ends the process only after its
// completion has run. After the event loop has ended and the single-instance listener is closed,
// the program entry calls NimbraUpdater::relaunchIfRequested, which starts the installed program
// in place of this process when the user asked for a relaunch.
class UpdateQuitPath {
 public:
  virtual ~UpdateQuitPath() = default;
  virtual void quitToInstallUpdate() = 0;
};

}  // namespace nimbra
