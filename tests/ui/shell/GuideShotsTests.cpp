// The guides, the legal overlay, a confirmation and two notices drawn over the window in both colour schemes,
// in all four interface languages, at the smallest and a large window size; the legal overlay and
// the confirmation with the keyboard on one of their controls, its ring showing. Each picture is
// checked for text cut off or running out of its card; with NIMBRA_GUIDE_SHOTS_DIR set the
// pictures are also written there as PNG files to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/NimbraLegalConsent.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/kit/CaptureExportConfirmation.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/shell/NimbraConfirmationOverlay.h"
#include "ui/shell/NimbraLegalOverlay.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/ProxySetupGuideOverlay.h"
#include "ui/shell/ProxyStopGuideOverlay.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Layer = NimbraOverlayHost::Layer;

enum class Shot { setupGuide, stopGuide, consent, reading, confirmation, notice, unreadableSettings };

const char* nameOf(Shot shot) {
  switch (shot) {
    case Shot::setupGuide: return "setup-guide";
    case Shot::stopGuide: return "stop-guide";
    case Shot::consent: return "consent";
    case Shot::reading: return "reading";
    case Shot::confirmation: return "confirmation";
    case Shot::notice: return "notice";
    case Shot::unreadableSettings: return "unreadable-settings";
  }
  return "";
}

// Every control of the card says what it is to a screen reader.
void expectNamedControls(QWidget* card, const std::string& where) {
  for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << where << ": " << button->metaObject()->className();
  }
}

// Every label and paragraph inside the card is as wide as its text needs (as tall, for a label
// that wraps) and lies inside the card.
void expectNothingCutOff(QWidget* card, const std::string& where) {
  const QRect inside = card->rect();
  for (QLabel* label : card->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(card) || label->text().isEmpty()) continue;
    if (label->wordWrap())
      EXPECT_GE(label->height() + 1, label->heightForWidth(label->width())) << where << ": " << label->text().toStdString();
    else
      EXPECT_GE(label->width() + 1, label->sizeHint().width()) << where << ": " << label->text().toStdString();
    const QRect area(label->mapTo(card, QPoint(0, 0)), label->size());
    EXPECT_TRUE(inside.contains(area)) << where << ": " << label->text().toStdString();
  }
  for (NimbraParagraph* paragraph : card->findChildren<NimbraParagraph*>()) {
    if (!paragraph->isVisibleTo(card)) continue;
    EXPECT_GE(paragraph->height() + 1, paragraph->heightForWidth(paragraph->width()))
        << where << ": " << paragraph->text().toStdString();
  }
}

// The stock scroll bar of a document takes its colours from the application's palette, which
// follows the colour scheme: no light bar on a dark card.
void expectScrollBarOfTheScheme(NimbraLegalOverlay* overlay, bool dark, const std::string& where) {
  QScrollBar* bar = overlay->scrollArea()->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible()) << where;
  const QImage picture = bar->grab().toImage();
  const double lightness = picture.pixelColor(picture.width() / 2, picture.height() - picture.width() * 2).lightnessF();
  if (dark) EXPECT_LT(lightness, 0.35) << where;
  else EXPECT_GT(lightness, 0.65) << where;
}

TEST(GuideShots, EveryOverlayFitsInBothSchemesLanguagesAndSizes) {
  const char* folder = std::getenv("NIMBRA_GUIDE_SHOTS_DIR");
  if (folder) std::filesystem::create_directories(folder);
  // The window's style and palette, as the program sets them up.
  qputenv("NIMBRA_IGNORE_DESKTOP_SETTINGS", "1");
  NimbraAppearance::instance().install();
  for (Shot shot : {Shot::setupGuide, Shot::stopGuide, Shot::consent, Shot::reading, Shot::confirmation, Shot::notice,
                    Shot::unreadableSettings}) {
    for (const char* language : {"zh-Hans", "en", "ja", "ko"}) {
      for (bool dark : {false, true}) {
        for (QSize size : {QSize(1200, 780), QSize(1600, 1000)}) {
          test::RootViewFixture fixture;
          if (shot == Shot::unreadableSettings) {
            // A settings file cut short: the window opens on the notice that names the copy kept
            // of it (the choices below then go to a new file).
            const auto settings = UserDefaults::standard().filePath();
            std::filesystem::create_directories(settings.parent_path());
            std::ofstream(settings) << "{\"Nimbra.localProxyPort\": 45123,\n";
            UserDefaults::standard().reload();
          }
          // Stored before the window is built, as a returning user's choices are.
          UserDefaults::standard().set(kInterfaceLanguageDefaultsKey, std::string(language));
          UserDefaults::standard().set(NimbraAppModel::kAppearanceKey, std::string(dark ? "dark" : "light"));
          fixture.overlays.proxySetupGuide = &makeProxySetupGuide;
          fixture.overlays.proxyStopGuide = &makeProxyStopGuide;
          fixture.overlays.legalOverlay = &makeNimbraLegalOverlay;
          fixture.environment.tunnel->port = 9090;
          fixture.environment.tunnel->canModify = false;
          fixture.environment.tunnel->desktopProxy.httpPointsHere = true;
          fixture.make(shot != Shot::consent);
          fixture.root->resize(size);
          auto& model = fixture.root->model();
          auto& host = fixture.root->overlayHost();
          model.refreshSystemProxyStatus();
          if (shot == Shot::setupGuide) model.setProxySetupGuidePresented(true);
          if (shot == Shot::stopGuide) model.setProxyStopGuidePresented(true);
          if (shot == Shot::reading) host.requestLegalDocument(NimbraLegalDocument::privacyPolicy);
          if (shot == Shot::confirmation)
            host.requestExportConfirmation(CaptureExportConfirmation::make(CaptureExportConfirmation::Kind::clearSessions),
                                           [] {});
          if (shot == Shot::notice) {
            // The longest of the model's notices: a capture start stopped because the desktop
            // proxy's backup could not be written.
            model.toggleCapture();
            fixture.environment.tunnel->finishStart(CaptureTunnelError::desktopProxyBackupNotStored());
            fixture.environment.pump();
          }
          const Layer layer = shot == Shot::setupGuide     ? Layer::proxySetupGuide
                              : shot == Shot::stopGuide    ? Layer::proxyStopGuide
                              : shot == Shot::consent      ? Layer::consent
                              : shot == Shot::confirmation ? Layer::captureExport
                                                           : Layer::legalDocument;
          NimbraOverlay* overlay =
              shot == Shot::notice || shot == Shot::unreadableSettings ? host.notice() : host.overlay(layer);
          ASSERT_NE(overlay, nullptr) << nameOf(shot);
          fixture.environment.advance(1s);
          overlay->finishTransition();
          QCoreApplication::processEvents();
          // The keyboard on a control: the consent's other tab, the reading form's shown tab, the
          // confirmation's cancel button.
          QApplication::setActiveWindow(fixture.root.get());
          if (shot == Shot::consent || shot == Shot::reading || shot == Shot::confirmation) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.root.get()));
            QTest::keyClick(QApplication::focusWidget(), shot == Shot::consent ? Qt::Key_Tab : Qt::Key_Backtab);
            if (shot == Shot::reading) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
          }
          QWidget* card = nullptr;
          if (auto* confirmation = dynamic_cast<NimbraConfirmationOverlay*>(overlay)) {
            card = confirmation->card();
            if (shot == Shot::confirmation) {
              EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(confirmation->cancelButton()));
            }
          }
          if (auto* guide = dynamic_cast<ProxyGuideOverlay*>(overlay)) card = guide->card();
          if (auto* legal = dynamic_cast<NimbraLegalOverlay*>(overlay)) {
            card = legal->card();
            expectScrollBarOfTheScheme(legal, dark, std::string(nameOf(shot)) + "-" + language);
            const NimbraLegalDocument focused =
                shot == Shot::consent ? NimbraLegalDocument::termsOfService : NimbraLegalDocument::privacyPolicy;
            EXPECT_EQ(QApplication::focusWidget(), legal->tab(focused));
          }
          ASSERT_NE(card, nullptr);
          const std::string where = std::string(nameOf(shot)) + "-" + (dark ? "dark" : "light") + "-" + language + "-" +
                                    std::to_string(size.width()) + "x" + std::to_string(size.height());
          EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(QRect(card->mapTo(fixture.root.get(), QPoint(0, 0)), card->size())))
              << where;
          expectNothingCutOff(card, where);
          expectNamedControls(card, where);
          const QPixmap picture = fixture.root->grab();
          if (folder) {
            const auto path = std::filesystem::path(folder) / (where + ".png");
            EXPECT_TRUE(picture.save(QString::fromStdString(path.string())));
          }
        }
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
}

}  // namespace
}  // namespace nimbra
