#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "localization/Localization.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "tests/ui/dashboard/RecordingPageHost.h"
#include "ui/dashboard/CaptureControlCard.h"
#include "ui/dashboard/CaptureDashboardView.h"
#include "ui/dashboard/CaptureFileCard.h"
#include "ui/dashboard/DecryptionStatusCard.h"
#include "ui/dashboard/NimbraCaptureActivityIndicator.h"
#include "ui/dashboard/NimbraDonutChart.h"
#include "ui/dashboard/SessionTypesCard.h"
#include "ui/dashboard/TrafficChartCard.h"
#include "ui/dashboard/TrafficChartView.h"
#include "ui/kit/CaptureExportConfirmation.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraMetricCard.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraPageHeader.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Status = TunnelManager::Status;

class CaptureDashboardViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setInterfaceLanguage("zh-Hans");
    model = environment.makeModel();
    model->start();
    environment.pump();
    view = std::make_unique<CaptureDashboardView>(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
    view->resize(960, 722);
    view->show();
    QCoreApplication::processEvents();
    // Every toast the page shows, in order.
    QObject::connect(&view->toasts(), &NimbraToastPresenter::toastChanged, view.get(), [this] {
      if (auto toast = view->toasts().current(); toast && (shown.empty() || shown.back().id != toast->id))
        shown.push_back(*toast);
    });
  }
  void TearDown() override {
    view.reset();
    model.reset();
    setInterfaceLanguage("zh-Hans");
  }

  // The engine reports a status; the model applies it on the main thread.
  void report(Status status) {
    environment.tunnel->setStatus(status);
    environment.pump();
  }
  void connect() {
    model->toggleCapture();
    environment.pump();
    environment.tunnel->finishStart();
    environment.pump();
  }
  CaptureControlCard& control() const { return *view->controlCard(); }
  // A second passes and a read pass reports `bytes` downloaded so far: a new rate sample.
  void feedRateSample(std::int64_t bytes) {
    environment.advance(1000ms);
    if (environment.reader->isReadInFlight()) {
      CaptureEventReadResult result;
      result.statistics.connectionIDs = {"a"};
      result.statistics.eventCount = 1;
      result.statistics.downloadBytes = bytes;
      result.statistics.lastEventTimestamp = environment.scheduler->nowSeconds();
      result.eventCount = 1;
      environment.reader->finishRead(result);
      environment.pump();
    }
  }

  test::AppModelTestEnvironment environment;
  test::RecordingPageHost host;
  std::unique_ptr<NimbraAppModel> model;
  std::unique_ptr<CaptureDashboardView> view;
  std::vector<NimbraToast> shown;
};

TEST_F(CaptureDashboardViewTest, TheCaptureStateDrivesDotTitleButtonsAndIndicator) {
  const QColor grey = NimbraPalette::current().secondaryText();
  const struct {
    Status status;
    QColor dot;
    const char* title;
    const char* captureLabel;
    bool pauseEnabled;
    bool ring;
    bool content;
  } cases[] = {
      {Status::invalid, grey, "尚未配置", "开始抓包", false, false, false},
      {Status::disconnected, grey, "抓包已停止", "开始抓包", false, false, false},
      {Status::connecting, grey, "正在连接", "停止抓包", false, false, true},
      {Status::connected, nimbraGreen(), "抓包中", "停止抓包", true, true, true},
      {Status::reasserting, grey, "正在恢复", "停止抓包", false, false, true},
      {Status::disconnecting, grey, "正在停止", "开始抓包", false, false, false},
  };
  for (const auto& c : cases) {
    report(c.status);
    const std::string why = std::string(to_string(c.status));
    EXPECT_EQ(control().statusDotColor(), c.dot) << why;
    EXPECT_EQ(control().statusTitle(), c.title) << why;
    EXPECT_EQ(control().detailText(), model->statusDetailText()) << why;
    EXPECT_EQ(control().captureButton()->text(), c.captureLabel) << why;
    EXPECT_EQ(control().captureButton()->isCapturing(), std::string(c.captureLabel) == "停止抓包") << why;
    EXPECT_TRUE(control().captureButton()->isEnabled()) << "the capture button is never disabled";
    EXPECT_EQ(control().pauseButton()->isEnabled(), c.pauseEnabled) << why;
    EXPECT_DOUBLE_EQ(nimbraWidgetOpacity(control().pauseButton()), c.pauseEnabled ? 1.0 : 0.48) << why;
    EXPECT_EQ(control().pauseButton()->toolTip(), c.pauseEnabled ? "暂停或继续写入抓包文件" : "请先开始抓包") << why;
    EXPECT_EQ(control().indicator()->isRingActive(), c.ring) << why;
    EXPECT_EQ(control().indicator()->isContentActive(), c.content) << why;
  }
}

TEST_F(CaptureDashboardViewTest, PauseAndResumeWhileConnectedConfirmInAToast) {
  connect();
  ASSERT_EQ(model->status(), Status::connected);
  QTest::mouseClick(control().pauseButton(), Qt::LeftButton);
  environment.pump();
  ASSERT_EQ(environment.tunnel->pauses, std::vector<bool>{true});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back().style, NimbraToastStyle::warning);
  EXPECT_EQ(shown.back().title, "已暂停写入");
  EXPECT_EQ(shown.back().message, "网络仍正常转发；暂停期间的流量不会写入 JSONL。");
  EXPECT_EQ(control().statusTitle(), "写入已暂停");
  EXPECT_EQ(control().pauseButton()->text(), "继续写入");
  EXPECT_TRUE(control().indicator()->isRingActive()) << "the arc turns on while writing is paused";
  EXPECT_FALSE(control().indicator()->isContentActive()) << "the logo rests";

  QTest::mouseClick(control().pauseButton(), Qt::LeftButton);
  environment.pump();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back().style, NimbraToastStyle::success);
  EXPECT_EQ(shown.back().title, "已继续写入");
  EXPECT_EQ(shown.back().message, "正在记录恢复后的网络流量；暂停期间的数据不会补写。");
  EXPECT_EQ(control().pauseButton()->text(), "暂停写入");

  // The engine went away under the model: the pause fails, the model says so, the page adds no toast.
  environment.tunnel->setStatusDidChange({});
  environment.tunnel->setStatus(Status::reasserting);
  view->togglePauseWriting();
  environment.pump();
  EXPECT_EQ(shown.size(), 2u) << "a failing pause shows no toast";
  EXPECT_TRUE(model->alertMessage().has_value());
}

TEST_F(CaptureDashboardViewTest, ThePauseGuardsExplainWhyNothingHappened) {
  report(Status::disconnected);
  view->togglePauseWriting();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back().style, NimbraToastStyle::warning);
  EXPECT_EQ(shown.back().title, "尚未开始抓包");
  EXPECT_EQ(shown.back().message, "请先点击“开始抓包”，连接成功后才能暂停文件写入。");

  model->toggleCapture();  // connecting until the engine finishes
  environment.pump();
  ASSERT_EQ(model->status(), Status::connecting);
  EXPECT_FALSE(control().pauseButton()->isEnabled());
  view->togglePauseWriting();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back().style, NimbraToastStyle::information);
  EXPECT_EQ(shown.back().title, "抓包正在连接");
  EXPECT_EQ(shown.back().message, "请等待网络连接完成后，再暂停文件写入。");
  EXPECT_TRUE(environment.tunnel->pauses.empty()) << "the model is not asked while not connected";

  environment.advance(NimbraToastPresenter::kDismissDelay);
  EXPECT_FALSE(view->toasts().current()) << "the toast goes after 3.2 s";
}

// The card fades the disabled pause button to 0.48 as a whole; the button must not fade itself
// again underneath, or it all but disappears.
TEST_F(CaptureDashboardViewTest, TheDisabledPauseButtonIsFadedOnce) {
  report(Status::disconnected);
  NimbraButton* pause = control().pauseButton();
  ASSERT_FALSE(pause->isEnabled());
  QWidget host;
  auto* twin = new NimbraButton(NimbraButton::Kind::secondary, pause->text(), &host);
  twin->setSymbol("pause.fill");
  twin->setFixedSize(pause->size());
  setNimbraWidgetOpacity(twin, CaptureControlCard::kPauseDisabledOpacity);
  host.show();
  EXPECT_EQ(pause->grab().toImage(), twin->grab().toImage());
}

TEST_F(CaptureDashboardViewTest, TheCaptureButtonStartsAndStops) {
  QTest::mouseClick(control().captureButton(), Qt::LeftButton);
  environment.pump();
  ASSERT_EQ(environment.tunnel->starts.size(), 1u);
  EXPECT_EQ(control().captureButton()->text(), "停止抓包") << "from the moment capture is connecting";
  environment.tunnel->finishStart();
  environment.pump();
  QTest::mouseClick(control().captureButton(), Qt::LeftButton);
  environment.pump();
  EXPECT_EQ(environment.tunnel->stops, 1);
}

// The capture button is renamed under the keyboard, which a screen reader does not speak: the
// state capture comes to is announced instead, in the card's title for it, once, and not the steps
// on the way or a state the button did not lead to.
TEST_F(CaptureDashboardViewTest, TheStateAfterTheCaptureButtonIsAnnounced) {
  test::AccessibilityEventRecorder recorder;
  QTest::mouseClick(control().captureButton(), Qt::LeftButton);
  environment.pump();
  EXPECT_EQ(recorder.announcements(), QStringList()) << "connecting is a step on the way";
  environment.tunnel->finishStart();
  environment.pump();
  ASSERT_EQ(model->status(), Status::connected);
  EXPECT_EQ(recorder.announcements(), QStringList{"抓包中"});
  EXPECT_EQ(control().statusTitle(), "抓包中");
  report(Status::reasserting);
  report(Status::connected);
  EXPECT_EQ(recorder.announcements(), QStringList{"抓包中"}) << "the engine's own changes are shown, not spoken";

  recorder.clear();
  QTest::mouseClick(control().captureButton(), Qt::LeftButton);
  environment.pump();
  if (model->status() != Status::disconnected) {
    EXPECT_EQ(recorder.announcements(), QStringList()) << "stopping is a step on the way";
    environment.tunnel->finishStop();
    environment.pump();
  }
  ASSERT_EQ(model->status(), Status::disconnected);
  EXPECT_EQ(recorder.announcements(), QStringList{"抓包已停止"});
  EXPECT_EQ(control().statusTitle(), "抓包已停止");
}

TEST_F(CaptureDashboardViewTest, ExportAsksFirstAndConfirmsTheSavedFileOnce) {
  std::ofstream(environment.captureFile()) << R"({"type":"summary"})" << '\n';
  QTest::mouseClick(view->captureFileCard()->exportButton(), Qt::LeftButton);
  ASSERT_EQ(host.exportRequests.size(), 1u);
  const auto* content = dynamic_cast<const CaptureExportConfirmation*>(host.exportRequests[0].content.get());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->kind(), CaptureExportConfirmation::Kind::jsonl);
  EXPECT_TRUE(environment.saveLocationPicker->pending.empty()) << "nothing happens before the confirm";
  EXPECT_TRUE(shown.empty());

  // Confirmed, then the save dialog cancelled: nothing is shown.
  host.exportRequests[0].action();
  environment.pump();
  ASSERT_EQ(environment.saveLocationPicker->pending.size(), 1u);
  EXPECT_EQ(environment.saveLocationPicker->suggestedNames.back(), "Nimbra-Zorve-Capture.jsonl");
  environment.saveLocationPicker->cancel();
  environment.pump();
  EXPECT_TRUE(shown.empty());

  // Confirmed and saved: exactly one success toast.
  QTest::mouseClick(view->captureFileCard()->exportButton(), Qt::LeftButton);
  host.exportRequests[1].action();
  environment.pump();
  testing::TemporaryFolder destination;
  environment.saveLocationPicker->choose(destination / "copy.jsonl");
  environment.pumpUntil([&] { return !shown.empty() || model->alertMessage().has_value(); });
  environment.pump();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].style, NimbraToastStyle::success);
  EXPECT_EQ(shown[0].title, "JSONL 已导出");
  EXPECT_EQ(shown[0].message, "文件已保存到您选择的位置，可以在文件管理器中打开查看。");
  EXPECT_TRUE(std::filesystem::exists(destination / "copy.jsonl"));
}

TEST_F(CaptureDashboardViewTest, AnExportFinishingAfterThePageWentShowsNothingAndDoesNotCrash) {
  std::ofstream(environment.captureFile()) << "{}\n";
  view->exportCaptureLog();
  ASSERT_EQ(host.exportRequests.size(), 1u);
  host.exportRequests[0].action();
  environment.pump();
  view.reset();
  testing::TemporaryFolder destination;
  environment.saveLocationPicker->choose(destination / "copy.jsonl");
  environment.pumpUntil([&] { return std::filesystem::exists(destination / "copy.jsonl"); });
  environment.pump();
  EXPECT_TRUE(std::filesystem::exists(destination / "copy.jsonl")) << "the model still exports";
}

TEST_F(CaptureDashboardViewTest, TheDecryptionCardFollowsTheSwitchAndLeadsToTheCertificates) {
  auto* card = view->decryptionCard();
  EXPECT_EQ(card->symbol(), "lock.fill");
  EXPECT_EQ(card->title(), "HTTPS 解密已关闭");
  EXPECT_EQ(card->detail(), "只记录加密连接元数据");
  model->setEnableMITM(true);
  EXPECT_EQ(card->symbol(), "lock.open.fill");
  EXPECT_EQ(card->title(), "HTTPS 解密已开启") << "on, whether or not the root CA is trusted";
  EXPECT_EQ(card->detail(), "仅处理已授权流量");
  auto* accessible = QAccessible::queryAccessibleInterface(card);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  EXPECT_EQ(accessible->text(QAccessible::Name), "HTTPS 解密已开启");

  // A click on the chevron's side, on the texts or the middle: all the same.
  for (const QPoint where : {QPoint(card->width() - 24, card->height() / 2), QPoint(120, 40), QPoint(card->width() / 2, 100)}) {
    model->setSelectedSection(NimbraSection::capture);
    QTest::mouseClick(card, Qt::LeftButton, {}, where);
    EXPECT_EQ(model->selectedSection(), NimbraSection::certificates) << where.x() << "," << where.y();
  }
}

TEST_F(CaptureDashboardViewTest, FiguresComeFromTheModelsPublishedValues) {
  EXPECT_EQ(view->metricCards()[0]->value(), "0");
  EXPECT_EQ(view->metricCards()[1]->value(), "0");
  EXPECT_EQ(view->metricCards()[2]->value(), "0 KB");
  EXPECT_EQ(view->metricCards()[3]->value(), "0 KB");
  EXPECT_FALSE(view->trafficCard()->isShowingChart());
  connect();

  // One read pass: two connections, 12,345 events, bytes both ways, a session list and the
  // file's size.
  CaptureEventReadResult result;
  result.statistics.connectionIDs = {"a", "b"};
  result.statistics.eventCount = 12'345;
  result.statistics.uploadBytes = 2'000;
  result.statistics.downloadBytes = 3'500'000;
  result.statistics.lastEventTimestamp = environment.scheduler->nowSeconds();
  CaptureSession plain;
  plain.id = "a";
  plain.port = 80;
  CaptureSession tls;
  tls.id = "b";
  tls.port = 443;
  result.sessions = std::vector<CaptureSession>{plain, tls};
  result.sessionRevision = 1;
  result.eventCount = 12'345;
  result.summary.jsonlBytes = 26'214'400;
  environment.advance(1000ms);
  environment.reader->finishRead(result);
  environment.pump();

  EXPECT_EQ(view->metricCards()[0]->value(), "2");
  EXPECT_EQ(view->metricCards()[1]->value(), "12345") << "plain digits, no grouping";
  EXPECT_EQ(view->metricCards()[2]->value(), "2 KB");
  EXPECT_EQ(view->metricCards()[3]->value(), "3.5 MB");
  EXPECT_EQ(view->sessionTypesCard()->legendTexts(), (QStringList{"HTTP 50%", "HTTPS 50%", "HTTPS 明文 0%"}));
  EXPECT_EQ(view->captureFileCard()->usageText(), "25 MB / 50 MB");
  EXPECT_TRUE(view->trafficCard()->isShowingChart()) << "the first rate sample";
  EXPECT_EQ(view->trafficCard()->chart()->samples().size(), model->trafficSamples().size());

  model->setJsonlLimitMB(100);
  EXPECT_EQ(view->captureFileCard()->usageText(), "25 MB / 100 MB");
}

TEST_F(CaptureDashboardViewTest, TheChartMovesOnlyWhileCapturingOnScreenWithMotion) {
  connect();
  auto feed = [&](std::int64_t bytes) { feedRateSample(bytes); };
  feed(1000);
  feed(1000);
  ASSERT_GE(model->trafficSamples().size(), 2u);
  EXPECT_TRUE(view->trafficCard()->chart()->isTransitionRunning()) << "a new sample while capturing";

  NimbraAppearance::instance().setReduceMotion(true);
  EXPECT_FALSE(view->trafficCard()->chart()->isTransitionRunning());
  feed(1000);
  EXPECT_FALSE(view->trafficCard()->chart()->isTransitionRunning()) << "reduced motion: no transition";
  NimbraAppearance::instance().setReduceMotion(false);

  model->toggleCapture();
  environment.pump();
  environment.tunnel->finishStop();
  environment.pump();
  EXPECT_FALSE(view->trafficCard()->chart()->isTransitionRunning());
  EXPECT_FALSE(control().indicator()->isFrameTimerRunning()) << "capture off: no timer";
}

// Records the paint events each watched widget receives, with the regions they repaint.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets) {
      widget->installEventFilter(this);
      regions[widget] = {};
    }
  }
  std::map<QObject*, std::vector<QRegion>> regions;
  // Whether any paint of `widget` covered part of `area` (in the widget's coordinates).
  bool painted(QWidget* widget, const QRect& area) {
    return std::any_of(regions[widget].begin(), regions[widget].end(),
                       [&](const QRegion& region) { return region.intersects(area); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions[watched].push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
};

TEST_F(CaptureDashboardViewTest, AnimationFramesRepaintTheIndicatorAndTheChartAlone) {
  connect();
  feedRateSample(1000);
  feedRateSample(400'000);
  auto* indicator = control().indicator();
  auto* chart = view->trafficCard()->chart();
  ASSERT_TRUE(indicator->isFrameTimerRunning());
  ASSERT_TRUE(chart->isTransitionRunning());
  // Everything the new state asked for is painted now, not during the recording (a loaded machine
  // may deliver it late); the buttons may still animate into their new state, in their own parts.
  QCoreApplication::processEvents();
  view->repaint();
  PaintRecorder paints{indicator, chart, &control(), view->trafficCard(), view.get()};
  ASSERT_TRUE(QTest::qWaitFor([&] { return paints.regions[indicator].size() >= 3 && paints.regions[chart].size() >= 3; }, 5000));
  EXPECT_FALSE(paints.painted(&control(), indicator->geometry())) << "the card under the indicator";
  EXPECT_FALSE(paints.painted(view->trafficCard(), QRect(chart->mapTo(view->trafficCard(), QPoint(0, 0)), chart->size())))
      << "the card under the chart";
  EXPECT_FALSE(paints.painted(view.get(), QRect(indicator->mapTo(view.get(), QPoint(0, 0)), indicator->size())));
  EXPECT_FALSE(paints.painted(view.get(), QRect(chart->mapTo(view.get(), QPoint(0, 0)), chart->size())));
}

TEST_F(CaptureDashboardViewTest, EveryTextFollowsTheInterfaceLanguage) {
  EXPECT_EQ(view->header()->title(), "抓包概览");
  EXPECT_EQ(view->metricCards()[0]->title(), "连接");
  model->setInterfaceLanguage(AppInterfaceLanguage::english);
  model->applySettings();
  environment.pump();
  EXPECT_EQ(view->header()->title(), "Capture Overview");
  EXPECT_EQ(control().captureButton()->text(), "Start Capture");
  EXPECT_EQ(control().pauseButton()->text(), "Pause Writing");
  EXPECT_EQ(control().pauseButton()->toolTip(), "Start capture first");
  EXPECT_EQ(view->metricCards()[0]->title(), "Connections");
  EXPECT_EQ(view->metricCards()[3]->title(), "Download");
  EXPECT_EQ(view->trafficCard()->title(), "Live Traffic");
  EXPECT_EQ(view->sessionTypesCard()->title(), "Session Types");
  EXPECT_EQ(view->captureFileCard()->title(), "Session Recording");
  EXPECT_EQ(view->decryptionCard()->title(), "HTTPS decryption off");
  auto* indicator = QAccessible::queryAccessibleInterface(control().indicator());
  EXPECT_EQ(indicator->text(QAccessible::Name), "Capture stopped");
}

// At the page size of the smallest window, idle and while traffic flows with a toast up, in every
// interface language: every control has a name and no text is cut.
TEST_F(CaptureDashboardViewTest, EveryControlIsNamedAndNoTextIsCutInEachLanguage) {
  const auto check = [&](const std::string& where) {
    QCoreApplication::processEvents();
    EXPECT_EQ(test::unnamedControls(view.get()).join(u'\n').toStdString(), "") << where;
    EXPECT_EQ(test::cutTexts(view.get()).join(u'\n').toStdString(), "") << where;
    EXPECT_EQ(test::unreadableTexts(view.get()).join(u'\n').toStdString(), "") << where;
    EXPECT_EQ(test::strayWheelChanges(view.get()).join(u'\n').toStdString(), "") << where;
    EXPECT_EQ(test::pickersWithoutReadableChoice(view.get()).join(u'\n').toStdString(), "") << where;
    EXPECT_EQ(test::labelsHidingTheirText(view.get()).join(u'\n').toStdString(), "") << where;
    EXPECT_EQ(test::itemsWithoutSelection(view.get()).join(u'\n').toStdString(), "") << where;
    EXPECT_EQ(test::bypassingToggles(view.get()).join(u'\n').toStdString(), "") << where;
  };
  for (const AppInterfaceLanguage language : kAllAppInterfaceLanguages) {
    model->setInterfaceLanguage(language);
    model->applySettings();
    environment.pump();
    check(std::string(to_string(language)) + " idle");
  }
  model->setEnableMITM(true);
  connect();
  for (std::int64_t second = 1; second <= 8; ++second) feedRateSample(second * 400'000);
  view->togglePauseWriting();
  environment.pump();
  for (const AppInterfaceLanguage language : kAllAppInterfaceLanguages) {
    model->setInterfaceLanguage(language);
    model->applySettings();
    environment.pump();
    check(std::string(to_string(language)) + " capturing");
  }
}

TEST(CaptureExportConfirmation, RawValuesAndTextsOfBothQuestions) {
  EXPECT_EQ(CaptureExportConfirmation::fromRawValue("jsonl")->kind(), CaptureExportConfirmation::Kind::jsonl);
  EXPECT_EQ(CaptureExportConfirmation::fromRawValue("clearSessions")->kind(),
            CaptureExportConfirmation::Kind::clearSessions);
  for (const char* other : {"clearsessions", "JSONL", "", "pcap"})
    EXPECT_FALSE(CaptureExportConfirmation::fromRawValue(other)) << other;
  EXPECT_EQ(CaptureExportConfirmation(CaptureExportConfirmation::Kind::clearSessions).rawValue(), "clearSessions");

  setInterfaceLanguage("zh-Hans");
  const CaptureExportConfirmation jsonl(CaptureExportConfirmation::Kind::jsonl);
  const CaptureExportConfirmation clear(CaptureExportConfirmation::Kind::clearSessions);
  EXPECT_EQ(jsonl.title(), "导出 JSONL 文件？");
  EXPECT_EQ(jsonl.confirmTitle(), "继续导出");
  EXPECT_EQ(jsonl.eyebrow(), "文件导出");
  EXPECT_EQ(jsonl.tint(), nimbraDeepGreen());
  EXPECT_EQ(clear.title(), "清空全部会话？");
  EXPECT_EQ(clear.confirmTitle(), "确定清空");
  EXPECT_EQ(clear.eyebrow(), "谨慎操作");
  EXPECT_EQ(clear.tint(), nimbraCoral());
  for (const auto* content : {&jsonl, &clear}) {
    EXPECT_EQ(content->cancelTitle(), "取消");
    EXPECT_EQ(content->footnote(), "只有点击确认后才会执行此操作");
  }
  // A confirmation made earlier reads in the language in effect when it is read.
  setInterfaceLanguage("en");
  EXPECT_EQ(jsonl.title(), "Export the JSONL file?");
  EXPECT_EQ(clear.cancelTitle(), "Cancel");
  setInterfaceLanguage("zh-Hans");
}

}  // namespace
}  // namespace nimbra
