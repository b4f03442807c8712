#include "ui/updater/UpdateDialogs.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <memory>

#include "app/QtLocalized.h"
#include "platform/WholeShare.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra {
namespace {

constexpr int kProgressSteps = 1000;
// Without a floor Qt wraps the explanation into a narrow column of short lines.
constexpr int kInformativeTextMinimumWidth = 380;
constexpr int kProgressMinimumWidth = 360;
// Fusion draws button titles almost touching the frame; CJK titles need the room most.
constexpr int kButtonExtraWidth = 16;

QString windowTitle() { return qt::localized("Nimbra Zorve 更新"); }

}  // namespace

UpdateDialogs::UpdateDialogs(QWidget* window, QObject* parent) : QObject(parent), window_(window) {}

UpdateDialogs::~UpdateDialogs() {
  delete message_.data();
  delete progress_.data();
}

QMessageBox* UpdateDialogs::makeMessageBox(const QString& text, const QString& informativeText) {
  // The message it replaces is closed, not deleted at once: a screen reader may still hold it.
  if (QMessageBox* replaced = message_.data()) {
    message_.clear();
    replaced->close();
  }
  auto* box = new QMessageBox(window_.data());
  closeNimbraDialogWhenDone(box);
  box->setWindowModality(Qt::NonModal);
  box->setWindowTitle(windowTitle());
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setInformativeText(informativeText);
  // The informative label is not covered by setTextFormat.
  for (auto* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  if (auto* headline = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    QFont font = headline->font();
    font.setBold(true);
    headline->setFont(font);
  }
  if (auto* explanation = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    explanation->setMinimumWidth(kInformativeTextMinimumWidth);
  message_ = box;
  return box;
}

void UpdateDialogs::present(QWidget* dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
    for (QAbstractButton* button : box->buttons()) button->setMinimumWidth(button->sizeHint().width() + kButtonExtraWidth);
  }
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void UpdateDialogs::showUpdateFound(const UpdateOffer& offer, std::function<void(Choice)> reply) {
  QMessageBox* box = makeMessageBox(
      qt::localized("有新版本可用"),
      qt::localizedFormat("Nimbra Zorve %@ 已发布，当前版本为 %@。安装前会停止抓包并恢复桌面代理设置，安装完成后自动重新启动。",
                          offer.displayVersion, offer.currentVersion));
  box->setIcon(QMessageBox::Information);
  QPushButton* install = box->addButton(qt::localized("安装并重新启动"), QMessageBox::AcceptRole);
  QPushButton* later = box->addButton(qt::localized("稍后"), QMessageBox::RejectRole);
  box->setDefaultButton(install);
  box->setEscapeButton(later);
  auto pending = std::make_shared<std::function<void(Choice)>>(std::move(reply));
  connect(box, &QMessageBox::finished, this, [box, install, pending] {
    if (!*pending) return;
    auto answer = std::move(*pending);
    *pending = nullptr;
    answer(box->clickedButton() == install ? Choice::installAndRelaunch : Choice::later);
  });
  present(box);
}

void UpdateDialogs::showUpToDate(const QString& currentVersion) {
  QMessageBox* box =
      makeMessageBox(qt::localized("已是最新版本"), qt::localizedFormat("Nimbra Zorve %@ 是目前的最新版本。", currentVersion));
  box->setIcon(QMessageBox::Information);
  box->addButton(qt::localized("好"), QMessageBox::AcceptRole);
  present(box);
}

void UpdateDialogs::showUpdateError(const QString& message) {
  QMessageBox* box = makeMessageBox(qt::localized("无法完成更新"), message);
  box->setIcon(QMessageBox::Warning);
  box->addButton(qt::localized("好"), QMessageBox::AcceptRole);
  present(box);
}

void UpdateDialogs::showDownloadProgress(std::int64_t receivedBytes, std::int64_t expectedBytes) {
  if (!progress_) {
    auto* dialog = new QProgressDialog(window_.data());
    closeNimbraDialogWhenDone(dialog);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setWindowTitle(windowTitle());
    dialog->setLabelText(qt::localized("正在下载更新…"));
    dialog->setCancelButton(nullptr);
    dialog->setRange(0, kProgressSteps);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumWidth(kProgressMinimumWidth);
    progress_ = dialog;
    present(dialog);
  }
  // In whole steps from integers: the dialog's percentage is cut from them and must not read 28 %
  // for 29 of 100 bytes.
  const std::uint64_t steps = expectedBytes > 0 ? wholeShare(static_cast<std::uint64_t>(std::max<std::int64_t>(receivedBytes, 0)),
                                                             static_cast<std::uint64_t>(expectedBytes), kProgressSteps)
                                                : 0;
  progress_->setValue(static_cast<int>(steps));
}

void UpdateDialogs::dismissProgress() {
  // Let go of first: the closed dialog lingers until it is deleted, and a download begun again
  // meanwhile gets a dialog of its own rather than one on its way out.
  if (QProgressDialog* closing = progress_.data()) {
    progress_.clear();
    closing->close();
  }
}

}  // namespace nimbra
