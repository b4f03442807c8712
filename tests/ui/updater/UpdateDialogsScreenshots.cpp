// Renders every update dialog in both colour schemes and all four interface languages, checks
// that no text is cut off, and writes the pictures to $NIMBRA_SHOTS_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>

#include <functional>
#include <string>

#include "localization/Localization.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/updater/UpdateDialogs.h"

namespace nimbra {
namespace {

// Every label shows its whole text: wrapped labels are tall enough, others wide enough.
void expectNothingCut(QWidget* dialog, const std::string& where) {
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    if (label->wordWrap()) {
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << where << ": " << label->text().toStdString();
    } else {
      EXPECT_GE(label->width(), label->sizeHint().width()) << where << ": " << label->text().toStdString();
    }
  }
}

TEST(UpdateDialogsScreenshots, EveryDialogRendersWholeInBothSchemesAndAllLanguages) {
  const QString folder = qEnvironmentVariable("NIMBRA_SHOTS_DIR");
  if (!folder.isEmpty()) QDir().mkpath(folder);
  // The window's own style, palettes and per-language fonts.
  NimbraAppearance& appearance = NimbraAppearance::instance();
  appearance.install();

  UpdateOffer offer;
  offer.version = "0.2.0";
  offer.displayVersion = "0.2.0";
  offer.currentVersion = "0.1.0";
  offer.archiveBytes = 24'000'000;
  const std::pair<const char*, std::function<QWidget*(UpdateDialogs&)>> kinds[] = {
      {"found", [&](UpdateDialogs& d) { d.showUpdateFound(offer, [](UpdateUserDriver::Choice) {}); return d.messageBox(); }},
      {"up-to-date", [](UpdateDialogs& d) { d.showUpToDate("0.1.0"); return d.messageBox(); }},
      {"error", [](UpdateDialogs& d) {
         d.showUpdateError(QString::fromStdString(localized("更新文件的签名无效，下载的内容已丢弃。")));
         return d.messageBox();
       }},
      {"progress", [](UpdateDialogs& d) { d.showDownloadProgress(9'000'000, 24'000'000); return d.progressDialog(); }},
  };
  for (const std::string_view code : kInterfaceLanguageCodes) {
    const std::string language(code);
    setInterfaceLanguage(language);
    appearance.applyInterfaceLanguage();
    for (const bool dark : {false, true}) {
      appearance.setPreference(dark ? NimbraAppearance::Preference::dark : NimbraAppearance::Preference::light);
      std::vector<QImage> sheet;
      for (const auto& [name, show] : kinds) {
        const std::string where = std::string(name) + "-" + (dark ? "dark" : "light") + "-" + language;
        UpdateDialogs dialogs;
        QWidget* dialog = show(dialogs);
        ASSERT_NE(dialog, nullptr) << where;
        dialog->adjustSize();
        QCoreApplication::processEvents();
        expectNothingCut(dialog, where);
        const QImage picture = dialog->grab().toImage();
        ASSERT_FALSE(picture.isNull()) << where;
        if (!folder.isEmpty()) picture.save(folder + "/update-" + QString::fromStdString(where) + ".png");
        sheet.push_back(picture);
      }
      // All dialogs of one scheme and language side by side, to look at in one go.
      if (!folder.isEmpty()) {
        int width = 0, height = 0;
        for (const QImage& picture : sheet) {
          width += picture.width() + 16;
          height = std::max(height, picture.height());
        }
        QImage combined(width + 16, height + 32, QImage::Format_ARGB32);
        combined.fill(dark ? Qt::black : Qt::gray);
        QPainter painter(&combined);
        int x = 16;
        for (const QImage& picture : sheet) {
          painter.drawImage(x, 16, picture);
          x += picture.width() + 16;
        }
        painter.end();
        combined.save(folder + "/sheet-" + (dark ? "dark-" : "light-") + QString::fromStdString(language) + ".png");
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  appearance.applyInterfaceLanguage();
  appearance.setPreference(NimbraAppearance::Preference::system);
}

}  // namespace
}  // namespace nimbra
