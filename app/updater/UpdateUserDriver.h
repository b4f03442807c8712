#pragma once

#include <cstdint>
#include <functional>

#include <QString>

namespace nimbra {

// A newer version the feed offers, as the user sees it.
struct UpdateOffer {
  QString version;         // the build version compared with the running one ("1.4.2")
  QString displayVersion;  // what the user reads (outside text); the build version when the feed names none
  QString currentVersion;  // the running build's version
  std::int64_t archiveBytes = 0;
};

// How the updater talks to the user: its own dialogs, implemented by the window (QMessageBox and
// a progress dialog opened without blocking) and faked by tests. Every call comes on the main
// thread. Texts handed over are already localized, or come from the feed or the network, and are
// shown as plain text.
class UpdateUserDriver {
 public:
  enum class Choice { installAndRelaunch, later };

  virtual ~UpdateUserDriver() = default;

  // A check found a newer version. `reply` must be called once, on the main thread.
  virtual void showUpdateFound(const UpdateOffer& offer, std::function<void(Choice)> reply) = 0;
  // A check the user started found nothing newer than `currentVersion`.
  virtual void showUpToDate(const QString& currentVersion) = 0;
  // The download the user asked for made progress (`expectedBytes` is the size the feed named).
  virtual void showDownloadProgress(std::int64_t receivedBytes, std::int64_t expectedBytes) = 0;
  // A check or download the user started failed; nothing was installed.
  virtual void showUpdateError(const QString& message) = 0;
  // Closes the progress dialog (the download ended, or the application is quitting to install).
  virtual void dismissProgress() = 0;
};

}  // namespace nimbra
