#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include "app/updater/UpdateUserDriver.h"

namespace nimbra {

// The updater's own dialogs: a message box for a found version (install and relaunch, or later),
// for "up to date" and for errors, and a progress dialog while a download the user asked for
// runs. None of them blocks the window; every text is plain text, since versions and error
// descriptions come from the feed and the network. The window shell creates one and hands it to
// NimbraUpdater::setUserDriver.
class UpdateDialogs final : public QObject, public UpdateUserDriver {
  Q_OBJECT

 public:
  // `window` places the dialogs (it may be hidden or absent: they are windows of their own).
  explicit UpdateDialogs(QWidget* window = nullptr, QObject* parent = nullptr);
  ~UpdateDialogs() override;

  void showUpdateFound(const UpdateOffer& offer, std::function<void(Choice)> reply) override;
  void showUpToDate(const QString& currentVersion) override;
  void showDownloadProgress(std::int64_t receivedBytes, std::int64_t expectedBytes) override;
  void showUpdateError(const QString& message) override;
  void dismissProgress() override;

  // What is on screen, for tests and screenshots.
  QMessageBox* messageBox() const { return message_.data(); }
  QProgressDialog* progressDialog() const { return progress_.data(); }

 private:
  QMessageBox* makeMessageBox(const QString& text, const QString& informativeText);
  void present(QWidget* dialog);

  QPointer<QWidget> window_;
  QPointer<QMessageBox> message_;
  QPointer<QProgressDialog> progress_;
};

}  // namespace nimbra
