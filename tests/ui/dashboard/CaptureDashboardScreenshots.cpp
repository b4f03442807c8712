// Pictures of the capture dashboard for looking at, not a check: with NIMBRA_SHOTS_DIR set,
// renders the page in light and dark, in all four interface languages, at the page size of
// the smallest window and of a large one, idle (capture stopped, nothing recorded) and while traffic
// flows (connected, a minute of rates, a mixed session list, a part-full capture file, a toast).
//
//   NIMBRA_SHOTS_DIR=/work/shots/dashboard build/tests/ui/dashboard/ui_dashboard_tests
//       --gtest_filter='CaptureDashboardScreenshots.*'
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "localization/Localization.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/ui/dashboard/RecordingPageHost.h"
#include "ui/dashboard/CaptureDashboardView.h"
#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

void settle() {
  for (int i = 0; i < 30; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(20);
  }
}

std::vector<CaptureSession> sampleSessions() {
  std::vector<CaptureSession> sessions;
  for (int i = 0; i < 23; ++i) {
    CaptureSession session;
    session.id = "session-" + std::to_string(i);
    session.host = "host" + std::to_string(i) + ".example";
    session.port = i % 3 == 0 ? 80 : 443;
    session.hasPlaintextStream = i % 5 == 1;
    sessions.push_back(std::move(session));
  }
  return sessions;
}

// A minute of reads while capture runs: rates that rise and fall, the session list and the
// file growing to about two fifths of its limit.
void feedTraffic(test::AppModelTestEnvironment& environment) {
  const auto sessions = sampleSessions();
  for (int second = 0; second < 64; ++second) {
    environment.advance(1000ms);
    if (!environment.reader->isReadInFlight()) continue;
    CaptureEventReadResult result;
    for (const auto& session : sessions) result.statistics.connectionIDs.insert(session.id);
    result.statistics.eventCount = 40 + second % 7;
    const double wave = 1 + std::sin(second / 6.0);
    result.statistics.uploadBytes = static_cast<std::int64_t>(60'000 + 90'000 * wave);
    result.statistics.downloadBytes = static_cast<std::int64_t>(180'000 + 260'000 * wave * (1 + (second % 5) / 10.0));
    result.statistics.lastEventTimestamp = environment.scheduler->nowSeconds();
    if (second == 0) {
      result.sessions = sessions;
      result.sessionRevision = 1;
    }
    result.eventCount = result.statistics.eventCount;
    result.summary.jsonlBytes = 21'500'000 + static_cast<std::uint64_t>(second) * 40'000;
    environment.reader->finishRead(result);
    environment.pump();
  }
}

TEST(CaptureDashboardScreenshots, RendersIdleAndBusyInEachSchemeLanguageAndSize) {
  const char* directory = std::getenv("NIMBRA_SHOTS_DIR");
  if (!directory) GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to render the pictures";
  const std::filesystem::path folder = directory;
  std::filesystem::create_directories(folder);

  // The page area of a 1200 × 780 window (sidebar 240, status bar 58) and of a large one.
  const QSize sizes[] = {{960, 722}, {1660, 1142}};
  NimbraAppearance::instance().install();
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    NimbraAppearance::instance().setPreference(scheme);
    for (const std::string language : {"zh-Hans", "en", "ja", "ko"}) {
      setInterfaceLanguage(language);
      NimbraAppearance::instance().applyInterfaceLanguage();
      for (const QSize size : sizes) {
        const std::string name = std::string(scheme == NimbraAppearance::Preference::dark ? "dark" : "light") + "-" +
                                 language + "-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        test::AppModelTestEnvironment environment;
        setInterfaceLanguage(language);
        auto model = environment.makeModel();
        model->start();
        environment.pump();
        test::RecordingPageHost host;
        CaptureDashboardView view(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
        view.resize(size);
        view.show();
        auto shoot = [&](const std::string& state) {
          settle();
          ASSERT_TRUE(view.grab().save(QString::fromStdString((folder / (name + "-" + state + ".png")).string())));
        };
        // The smallest window shows the lower cards only once scrolled to the end.
        auto shootScrolled = [&](const std::string& state) {
          shoot(state);
          auto* scroll = view.findChild<QScrollArea*>();
          ASSERT_NE(scroll, nullptr);
          if (scroll->verticalScrollBar()->maximum() == 0) return;
          scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
          shoot(state + "-end");
          scroll->verticalScrollBar()->setValue(0);
        };
        shootScrolled("idle");

        model->setEnableMITM(true);
        model->toggleCapture();
        environment.pump();
        environment.tunnel->finishStart();
        environment.pump();
        feedTraffic(environment);
        view.togglePauseWriting();
        environment.pump();
        shootScrolled("traffic");
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::light);
}

}  // namespace
}  // namespace nimbra
