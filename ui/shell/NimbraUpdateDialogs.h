#pragma once

#include <QPointer>
#include <QWidget>

#include "app/updater/UpdateUserDriver.h"

class QProgressDialog;

namespace nimbra {

// How the updater talks to the user in the window: message boxes and a progress dialog, all
// opened without blocking over the main window. Versions and titles from the feed and error
// texts from the network are shown as plain text.
class NimbraUpdateDialogs final : public UpdateUserDriver {
 public:
  explicit NimbraUpdateDialogs(QWidget* window) : window_(window) {}

  void showUpdateFound(const UpdateOffer& offer, std::function<void(Choice)> reply) override;
  void showUpToDate(const QString& currentVersion) override;
  void showDownloadProgress(std::int64_t receivedBytes, std::int64_t expectedBytes) override;
  void showUpdateError(const QString& message) override;
  void dismissProgress() override;

 private:
  QPointer<QWidget> window_;
  QPointer<QProgressDialog> progress_;
};

}  // namespace nimbra
