// Pictures of the sessions page for looking at, not a check: with NIMBRA_SHOTS_DIR set, renders
// the whole window on the sessions page with the captured sessions of the test capture file
// (written by the capture engine's writer), in several scenes, in the light and dark schemes, in
// Chinese and English (Japanese and Korean in one scheme each), at the window's minimum size and
// a large one:
//   NIMBRA_SHOTS_DIR=/work/shots/sessions build/tests/ui/sessions/ui_sessions_shots
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/ui/sessions/CapturedSessionsFixture.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/SessionOverview.h"
#include "ui/sessions/SessionsPageState.h"
#include "ui/sessions/SessionsView.h"
#include "ui/sessions/payload/PayloadPanelState.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

struct Scene {
  const char* name;
  std::function<void(test::CapturedSessionsModel&, NimbraAppModel&, SessionsView&)> arrange;
};

void settle(test::CapturedSessionsModel& fixture, SessionsView* page) {
  QElapsedTimer clock;
  clock.start();
  const auto rendered = [page] {
    if (!page) return true;
    if (page->state().isInspectingSession() || page->state().isFilteringSessions()) return false;
    for (auto* panel : page->detailPane()->payloadPanels()) {
      if (panel->state().isRendering()) return false;
    }
    return true;
  };
  do {
    fixture.environment.pump();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  } while (!rendered() && clock.elapsed() < 10000);
  // The page fades in and toasts spring in; let both finish.
  QElapsedTimer animations;
  animations.start();
  while (animations.elapsed() < 700) {
    fixture.environment.pump();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  for (auto* panel : page->detailPane()->payloadPanels()) panel->completeTextLayout();
}

std::vector<Scene> scenes() {
  return {
      {"transactions",
       [](auto& fixture, NimbraAppModel& model, SessionsView&) { model.setSelectedSessionID(fixture.sessions.shop); }},
      {"many-transactions",
       [](auto& fixture, NimbraAppModel& model, SessionsView& page) {
         model.setSelectedSessionID(fixture.sessions.poll);
         page.state().chooseTransaction(6);
       }},
      {"search",
       [](auto& fixture, NimbraAppModel& model, SessionsView& page) {
         page.state().setSearchText(QStringLiteral("café"));
         fixture.environment.advance(SessionsPageState::kSearchDebounce);
         model.setSelectedSessionID(fixture.sessions.api);
         page.state().setDetailTab(SessionDetailTab::body);
       }},
      {"tls-notice",
       [](auto& fixture, NimbraAppModel& model, SessionsView& page) {
         model.setSelectedSessionID(fixture.sessions.cdn);
         page.showToast(NimbraToastStyle::success, QString::fromStdString(localized("会话已清空")),
                        QString::fromStdString(localized("新的网络连接仍会继续显示在会话列表中。")));
       }},
      {"raw",
       [](auto& fixture, NimbraAppModel& model, SessionsView& page) {
         model.setSelectedSessionID(fixture.sessions.ipv6);
         page.state().setDetailTab(SessionDetailTab::raw);
       }},
      // The keyboard in the overview's capture type, part of the address selected.
      {"overview-keyboard",
       [](auto& fixture, NimbraAppModel& model, SessionsView& page) {
         model.setSelectedSessionID(fixture.sessions.shop);
         settle(fixture, &page);
         const auto values = page.detailPane()->overview()->valueViews();
         values[0]->setSelection(5, 12);
         QApplication::setActiveWindow(page.window());
         page.window()->setAttribute(Qt::WA_KeyboardFocusChange);
         values[2]->setFocus(Qt::TabFocusReason);
         values[2]->setSelection(0, 5);
       }},
      {"no-results",
       [](auto& fixture, NimbraAppModel&, SessionsView& page) {
         page.state().selectProtocolFilter("HTTPS 明文");
         page.state().setSearchText(QStringLiteral("nothing matches this"));
         fixture.environment.advance(SessionsPageState::kSearchDebounce);
       }},
  };
}

TEST(SessionsPageScreenshots, RendersEachSceneInBothSchemesLanguagesAndSizes) {
  const QByteArray directory = qgetenv("NIMBRA_SHOTS_DIR");
  if (directory.isEmpty()) GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to write the pictures";
  QDir().mkpath(QString::fromUtf8(directory));
  NimbraAppearance& appearance = NimbraAppearance::instance();
  appearance.install();
  // Pages and toasts appear at once: the pictures show them settled.
  appearance.setReduceMotion(true);
  using Preference = NimbraAppearance::Preference;
  // Chinese and English in both schemes; Japanese and Korean, whose texts run longer or wider,
  // in one each.
  const std::vector<std::pair<const char*, std::vector<Preference>>> languages{
      {"zh-Hans", {Preference::light, Preference::dark}},
      {"en", {Preference::light, Preference::dark}},
      {"ja", {Preference::light}},
      {"ko", {Preference::dark}}};
  for (const auto& [language, schemes] : languages) {
    for (const auto scheme : schemes) {
      for (const QSize size : {QSize(1200, 780), QSize(1600, 1000)}) {
        for (const Scene& scene : scenes()) {
          test::CapturedSessionsModel fixture;
          setInterfaceLanguage(language);
          UserDefaults::standard().set(kInterfaceLanguageDefaultsKey, std::string(language));
          NimbraOverlayTable overlays = nimbraOverlayTable();
          overlays.hasAcceptedCurrentLegalVersion = [] { return true; };
          auto dependencies = fixture.environment.dependencies();
          dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*fixture.environment.mainThread);
          NimbraRootView root(std::move(dependencies), nullptr, nimbraPageTable(), overlays);
          appearance.setPreference(scheme);
          root.resize(size);
          root.show();
          NimbraAppModel& model = root.model();
          model.setSelectedSection(NimbraSection::sessions);
          ASSERT_TRUE(fixture.environment.pumpUntil([&] {
            QApplication::processEvents();
            return model.sessions().size() == 6;
          }));
          auto* page = qobject_cast<SessionsView*>(root.currentPage());
          ASSERT_NE(page, nullptr);
          scene.arrange(fixture, model, *page);
          settle(fixture, page);
          const QString file = QStringLiteral("%1/%2-%3-%4-%5x%6.png")
                                   .arg(QString::fromUtf8(directory), QString::fromLatin1(scene.name),
                                        QString::fromLatin1(language),
                                        scheme == NimbraAppearance::Preference::dark ? QStringLiteral("dark")
                                                                                     : QStringLiteral("light"))
                                   .arg(size.width())
                                   .arg(size.height());
          EXPECT_TRUE(root.grab().save(file)) << file.toStdString();
        }
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  appearance.setPreference(NimbraAppearance::Preference::system);
  appearance.setReduceMotion(false);
}

}  // namespace
}  // namespace nimbra
