#include "ui/shell/NimbraUpdateDialogs.h"

#include <memory>

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include "app/QtLocalized.h"
#include "ui/kit/NimbraByteCount.h"

namespace nimbra {
namespace {

QMessageBox* makeBox(QWidget* window, QMessageBox::Icon icon, const QString& title, const QString& text) {
  auto* box = new QMessageBox(icon, title, text, QMessageBox::NoButton, window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

void NimbraUpdateDialogs::showUpdateFound(const UpdateOffer& offer, std::function<void(Choice)> reply) {
  QMessageBox* box = makeBox(window_, QMessageBox::Information, qt::localized("发现新版本"),
                             qt::localizedFormat("Nimbra Zorve %@ 可以安装了。", offer.displayVersion));
  QString details = offer.title;
  if (offer.archiveBytes > 0) {
    if (!details.isEmpty()) details += QLatin1Char('\n');
    details += qt::localizedFormat("下载大小：%@", formatByteCount(offer.archiveBytes));
  }
  box->setInformativeText(details);
  QPushButton* install = box->addButton(qt::localized("安装并重新启动"), QMessageBox::AcceptRole);
  QPushButton* later = box->addButton(qt::localized("稍后"), QMessageBox::RejectRole);
  box->setDefaultButton(install);
  box->setEscapeButton(later);
  // Exactly one answer, also when the box is closed some other way.
  auto answered = std::make_shared<bool>(false);
  QObject::connect(box, &QMessageBox::finished, box, [box, install, reply, answered](int) {
    if (*answered) return;
    *answered = true;
    reply(box->clickedButton() == install ? Choice::installAndRelaunch : Choice::later);
  });
  box->open();
}

void NimbraUpdateDialogs::showUpToDate(const QString& currentVersion) {
  QMessageBox* box = makeBox(window_, QMessageBox::Information, qt::localized("已是最新版本"),
                             qt::localizedFormat("Nimbra Zorve %@ 已是最新版本。", currentVersion));
  box->addButton(qt::localized("好"), QMessageBox::AcceptRole);
  box->open();
}

void NimbraUpdateDialogs::showDownloadProgress(std::int64_t receivedBytes, std::int64_t expectedBytes) {
  if (!progress_) {
    progress_ = new QProgressDialog(window_);
    progress_->setAttribute(Qt::WA_DeleteOnClose);
    progress_->setWindowTitle(qt::localized("正在下载更新…"));
    progress_->setLabelText(qt::localized("正在下载更新…"));
    // The download cannot be cancelled from here; the user chooses again at the next check.
    progress_->setCancelButton(nullptr);
    progress_->setMinimumDuration(0);
    progress_->setWindowModality(Qt::NonModal);
  }
  // Kilobytes keep the values inside the dialog's integer range.
  progress_->setMaximum(static_cast<int>(std::max<std::int64_t>(1, expectedBytes / 1024)));
  progress_->setValue(static_cast<int>(std::min<std::int64_t>(receivedBytes, expectedBytes) / 1024));
  progress_->show();
}

void NimbraUpdateDialogs::showUpdateError(const QString& message) {
  QMessageBox* box = makeBox(window_, QMessageBox::Warning, qt::localized("无法更新"), message);
  box->addButton(qt::localized("好"), QMessageBox::AcceptRole);
  box->open();
}

void NimbraUpdateDialogs::dismissProgress() {
  if (progress_) progress_->close();
}

}  // namespace nimbra
