#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <vector>

#include "app/QtLocalized.h"
#include "ui/updater/UpdateDialogs.h"

namespace nimbra {
namespace {

QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == title) return qobject_cast<QPushButton*>(button);
  }
  return nullptr;
}

UpdateOffer offer(const QString& displayVersion) {
  UpdateOffer offer;
  offer.version = "0.2.0";
  offer.displayVersion = displayVersion;
  offer.currentVersion = "0.1.0";
  offer.archiveBytes = 1000;
  return offer;
}

TEST(UpdateDialogs, FoundVersionAnswersOnceWithTheButtonChosenAndEscapeMeansLater) {
  UpdateDialogs dialogs;
  std::vector<UpdateUserDriver::Choice> answers;
  dialogs.showUpdateFound(offer("0.2"), [&](UpdateUserDriver::Choice choice) { answers.push_back(choice); });
  QMessageBox* box = dialogs.messageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal()) << "the window stays usable while the question is open";
  EXPECT_EQ(box->text(), qt::localized("有新版本可用"));
  EXPECT_EQ(box->informativeText(),
            qt::localizedFormat("Nimbra Zorve %@ 已发布，当前版本为 %@。安装前会停止抓包并恢复桌面代理设置，安装完成后自动重新启动。",
                                QString("0.2"), QString("0.1.0")));
  QPushButton* install = buttonTitled(box, qt::localized("安装并重新启动"));
  ASSERT_NE(install, nullptr);
  install->click();
  install->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, std::vector{UpdateUserDriver::Choice::installAndRelaunch});

  answers.clear();
  dialogs.showUpdateFound(offer("0.2"), [&](UpdateUserDriver::Choice choice) { answers.push_back(choice); });
  QTest::keyClick(dialogs.messageBox(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, std::vector{UpdateUserDriver::Choice::later});
}

TEST(UpdateDialogs, TextsFromTheFeedAndTheNetworkStayPlainText) {
  UpdateDialogs dialogs;
  dialogs.showUpdateFound(offer("<b>0.2</b>"), [](UpdateUserDriver::Choice) {});
  for (QLabel* label : dialogs.messageBox()->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  dialogs.showUpdateError("<img src=x> refused");
  QMessageBox* box = dialogs.messageBox();
  EXPECT_EQ(box->informativeText(), "<img src=x> refused");
  bool shown = false;
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (label->text() != box->informativeText()) continue;
    shown = true;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_TRUE(shown);
  ASSERT_NE(buttonTitled(box, qt::localized("好")), nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(buttonTitled(box, qt::localized("好")))->text(QAccessible::Name),
            qt::localized("好"));
}

TEST(UpdateDialogs, ProgressFollowsTheDownloadAndClosesWhenDismissed) {
  UpdateDialogs dialogs;
  dialogs.showDownloadProgress(0, 4'000'000'000LL);  // beyond the range of an int
  QProgressDialog* progress = dialogs.progressDialog();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->labelText(), qt::localized("正在下载更新…"));
  dialogs.showDownloadProgress(3'000'000'000LL, 4'000'000'000LL);
  EXPECT_EQ(dialogs.progressDialog(), progress) << "one dialog for the whole download";
  EXPECT_EQ(progress->value() * 4, progress->maximum() * 3);
  // The dialog's percentage is whole: 29 of 100 bytes reads 29 %, not 28 %.
  for (const auto& [received, percent] : {std::pair{29, "29%"}, {57, "57%"}, {58, "58%"}, {100, "100%"}, {150, "100%"}}) {
    dialogs.showDownloadProgress(received, 100);
    auto* bar = progress->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), percent) << received;
  }
  dialogs.dismissProgress();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialogs.progressDialog(), nullptr);
  dialogs.dismissProgress();  // nothing left to close

  dialogs.showUpToDate("0.1.0");
  EXPECT_EQ(dialogs.messageBox()->informativeText(), qt::localizedFormat("Nimbra Zorve %@ 是目前的最新版本。", QString("0.1.0")));
}

// A download begun again at once after the last one's dialog was dismissed (a retry after a
// failure) gets a dialog of its own, shown, not the closed one on its way out; a message replaced by
// another is closed and goes at the end of the turn, not deleted under whoever holds it.
TEST(UpdateDialogs, ADownloadBegunAgainRightAfterADismissalGetsADialogOfItsOwn) {
  UpdateDialogs dialogs;
  dialogs.showDownloadProgress(10, 100);
  QPointer<QProgressDialog> first = dialogs.progressDialog();
  ASSERT_NE(first, nullptr);
  dialogs.dismissProgress();
  dialogs.showDownloadProgress(0, 100);
  QPointer<QProgressDialog> second = dialogs.progressDialog();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first) << "the closed dialog was taken up again";
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(second.isNull()) << "the new download's dialog went with the old one";
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(first.isNull());

  dialogs.showUpToDate("0.1.0");
  QPointer<QMessageBox> replaced = dialogs.messageBox();
  dialogs.showUpToDate("0.1.1");
  EXPECT_FALSE(replaced.isNull()) << "deleted in the turn it was replaced";
  EXPECT_FALSE(replaced && replaced->isVisible());
  EXPECT_NE(dialogs.messageBox(), replaced.data());
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(replaced.isNull()) << "gone once the turn is over";
}

}  // namespace
}  // namespace nimbra
