// Pictures of the capture dashboard for looking at, not a check: with NIMBRA_SHOTS_DIR set,
// renders the page in light and dark, all four interface languages, at the page size of the
// smallest window and of a large one, idle (capture stopped, nothing recorded) and while traffic
// flows (connected, a minute of rates, a mixed session list, a part-full capture file, a toast);
// where the page scrolls, once more scrolled to its end.
//
//   NIMBRA_SHOTS_DIR=/work/shots/dashboard build/tests/ui/dashboard/ui_dashboard_tests
//       --gtest_filter='CaptureDashboardScreenshots.*'
#include <gtest/gtest.h>

#include <cmath>

#include <QScrollArea>
#include <QScrollBar>

#include "app/NimbraAppModel.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/PageScreenshots.h"
#include "tests/ui/dashboard/RecordingPageHost.h"
#include "ui/dashboard/CaptureDashboardView.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

// 100 sessions: 29 HTTP, 57 HTTPS and 14 with plaintext, shares a floating-point percentage
// would show one lower.
std::vector<CaptureSession> sampleSessions() {
  std::vector<CaptureSession> sessions;
  for (int i = 0; i < 100; ++i) {
    CaptureSession session;
    session.id = "session-" + std::to_string(i);
    session.host = "host" + std::to_string(i) + ".example";
    session.port = i < 29 ? 80 : 443;
    session.hasPlaintextStream = i >= 86;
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
  const auto render = [](const test::ScreenshotScene& scene, test::AppModelTestEnvironment& environment) {
    auto model = environment.makeModel();
    model->start();
    environment.pump();
    test::RecordingPageHost host;
    CaptureDashboardView view(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
    view.resize(scene.size);
    view.show();
    // The smallest window shows the lower cards only once scrolled to the end.
    const auto shootWholePage = [&](const std::string& state) {
      ASSERT_TRUE(scene.shoot(view, state));
      auto* scroll = view.findChild<QScrollArea*>();
      ASSERT_NE(scroll, nullptr);
      QScrollBar* bar = scroll->verticalScrollBar();
      if (bar->maximum() == 0) return;
      bar->setValue(bar->maximum());
      ASSERT_TRUE(scene.shoot(view, state + "-end"));
      bar->setValue(0);
    };
    shootWholePage("idle");

    model->setEnableMITM(true);
    model->toggleCapture();
    environment.pump();
    environment.tunnel->finishStart();
    environment.pump();
    feedTraffic(environment);
    view.togglePauseWriting();
    environment.pump();
    shootWholePage("traffic");
  };
  if (!test::forEachScreenshotScene(test::kPageScreenshotSizes, render))
    GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to render the pictures";
}

}  // namespace
}  // namespace nimbra
