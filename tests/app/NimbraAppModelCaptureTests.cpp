#include <gtest/gtest.h>

#include <cerrno>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "app/TunnelManagerCaptureTunnel.h"
#include "engine/PathRefusalText.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using test::AppModelTestEnvironment;
using namespace std::chrono_literals;

class NimbraAppModelCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = environment.makeModel();
    model->start();
    environment.pump();
  }
  // Starts capture through the button and lets the fake engine come up.
  void startCapture() {
    model->toggleCapture();
    environment.tunnel->finishStart();
    environment.pump();
  }

  AppModelTestEnvironment environment;
  std::unique_ptr<NimbraAppModel> model;
};

TEST(NimbraAppModelStart, StartingTwiceInstallsOneObserverAndOneTimer) {
  AppModelTestEnvironment environment;
  const auto model = environment.makeModel();
  model->start();
  model->start();
  environment.pump();
  EXPECT_EQ(environment.tunnel->observerInstalls, 1);
  EXPECT_EQ(environment.reader->requests.size(), 1u) << "one refresh at once";
  environment.reader->finishRead();
  environment.advance(1000ms);
  EXPECT_EQ(environment.reader->requests.size(), 2u) << "one timer: one pass per second";
}

TEST(NimbraAppModelStart, ARunningProxyStartsConnectedAndLeavesTheDesktopProxyAlone) {
  AppModelTestEnvironment environment;
  environment.tunnel->proxyRunning = true;
  environment.tunnel->pointDesktopProxyHere(true, true);
  const auto model = environment.makeModel();
  model->start();
  environment.pump();
  EXPECT_EQ(model->status(), Status::connected);
  EXPECT_TRUE(environment.tunnel->disableCalls.empty());
  EXPECT_TRUE(model->isHTTPProxyActive() && model->isHTTPSProxyActive());
}

TEST(NimbraAppModelStart, ADesktopProxyLeftByAnEarlierRunIsTurnedOffWithTheStoredPort) {
  for (const std::uint16_t port : {std::uint16_t{8899}, std::uint16_t{9123}}) {
    AppModelTestEnvironment environment;
    environment.tunnel->port = port;
    environment.tunnel->pointDesktopProxyHere(true, true);
    const auto model = environment.makeModel();
    model->start();
    environment.pump();
    EXPECT_EQ(model->status(), Status::disconnected);
    ASSERT_EQ(environment.tunnel->disableCalls.size(), 1u);
    EXPECT_EQ(environment.tunnel->disableCalls[0], std::make_pair(std::string("127.0.0.1"), port));
    EXPECT_FALSE(model->isHTTPProxyActive());
  }
}

TEST_F(NimbraAppModelCaptureTest, StartSavesSettingsAndRulesThenRunsAndStopRestores) {
  model->setHeaderOnlyCapture(true);
  model->toggleCapture();
  EXPECT_EQ(UserDefaults::standard().boolValue(TunnelManager::kHeaderOnlyCaptureKey), true);
  EXPECT_TRUE(UserDefaults::standard().contains(TunnelManager::kCaptureRuleTextKey));
  ASSERT_EQ(environment.tunnel->starts.size(), 1u);
  EXPECT_FALSE(environment.tunnel->starts[0].enableMITM);
  environment.pump();
  EXPECT_EQ(model->status(), Status::connecting);
  EXPECT_TRUE(model->isCaptureRunning());

  environment.tunnel->finishStart();
  environment.pump();
  EXPECT_EQ(model->status(), Status::connected);
  EXPECT_TRUE(model->isHTTPProxyActive() && model->isHTTPSProxyActive());
  EXPECT_FALSE(model->alertMessage());
  EXPECT_FALSE(model->isProxySetupGuidePresented());

  environment.advance(3500ms);
  model->toggleCapture();
  EXPECT_EQ(environment.tunnel->stops, 1);
  environment.tunnel->finishStop();
  environment.pump();
  EXPECT_EQ(model->status(), Status::disconnected);
  EXPECT_EQ(model->elapsedSeconds(), 0);
  EXPECT_FALSE(model->isHTTPProxyActive());
}

TEST_F(NimbraAppModelCaptureTest, StoppingWhileTheDesktopProxyStaysOursShowsTheStopGuideInstead) {
  struct Case {
    const char* name;
    bool canModify;
    bool automatic;
    bool expectGuide;
  };
  for (const auto& c : {Case{"store edition", false, true, true}, Case{"automatic set-up off", true, false, true},
                        Case{"the application turns it off", true, true, false}}) {
    SCOPED_TRACE(c.name);
    AppModelTestEnvironment environment;
    environment.tunnel->canModify = c.canModify;
    auto model = environment.makeModel();
    model->setEnableMacOSProxy(c.automatic);
    model->start();
    environment.pump();
    model->toggleCapture();
    environment.tunnel->finishStart();
    environment.pump();
    environment.tunnel->pointDesktopProxyHere(true, true);  // the user pointed it here by hand
    model->setProxySetupGuidePresented(false);
    model->toggleCapture();
    EXPECT_EQ(model->isProxyStopGuidePresented(), c.expectGuide);
    EXPECT_EQ(environment.tunnel->stops, c.expectGuide ? 0 : 1);
  }
}

TEST_F(NimbraAppModelCaptureTest, AfterAStartTheGuideOrTheMessageTellsWhatIsLeftToDo) {
  struct Case {
    const char* name;
    bool canModify;
    bool automatic;
    bool desktopWritten;
    bool expectGuide;
    bool expectMessage;
  };
  for (const auto& c : {Case{"written", true, true, true, false, false},
                        Case{"automatic but not written", true, true, false, false, true},
                        Case{"automatic off", true, false, false, true, false},
                        Case{"store edition", false, true, false, true, false}}) {
    SCOPED_TRACE(c.name);
    AppModelTestEnvironment environment;
    environment.tunnel->canModify = c.canModify;
    environment.tunnel->appliesDesktopProxy = c.desktopWritten;
    auto model = environment.makeModel();
    model->setEnableMacOSProxy(c.automatic);
    model->start();
    environment.pump();
    model->toggleCapture();
    environment.tunnel->finishStart();
    environment.pump();
    EXPECT_EQ(model->isProxySetupGuidePresented(), c.expectGuide);
    EXPECT_EQ(model->alertMessage().has_value(), c.expectMessage);
    if (c.expectMessage) {
      EXPECT_TRUE(model->alertMessage()->contains(QStringLiteral("\n\n")));
    }
  }
}

TEST_F(NimbraAppModelCaptureTest, AStartFailureBecomesTheNoticeUnlessAStopOvertookIt) {
  const struct {
    const char* what;
    TunnelError error;  // as the engine reports it
    std::optional<QString> notice;
  } cases[] = {
      {"no data folder", test::FakeCaptureTunnel::unavailableDataFolderError(),
       QString::fromStdString(test::FakeCaptureTunnel::unavailableDataFolderError().localizedDescription())},
      {"the server's own error",
       TunnelError::passedOn<std::string>("the server's words", [](const std::string& words) { return words; }),
       QStringLiteral("the server's words")},
      // The model's words: they say why capture did not start and which file to look at.
      {"the desktop proxy's backup not stored", ManagerError::desktopProxyBackupNotStored("the engine's words"),
       // No write was refused here: the reason is the one for an error the system gave no words to.
       qt::localizedFormat("无法把您原来的代理设置备份到设置文件“%1$@”（%2$@），所以抓包没有开始，桌面代理也没有更改：没有这份备份，"
                           "程序意外退出后就无法恢复您原来的代理设置。请检查这个文件和它所在的文件夹能否写入，然后再开始抓包。",
                           UserDefaults::standard().filePath().string(),
                           PathRefusalText::systemReason(EIO, UserDefaults::standard().filePath(), UserDefaults::standard().filePath()))},
      {"a stop came first", ManagerError::startCancelled(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model->setAlertMessage(std::nullopt);
    model->toggleCapture();
    environment.tunnel->finishStart(captureTunnelError(c.error));
    environment.pump();
    EXPECT_EQ(model->status(), Status::disconnected);
    EXPECT_EQ(model->alertMessage(), c.notice);
  }
}

TEST_F(NimbraAppModelCaptureTest, AMessageWhileTheSetupGuideIsShownWaitsUntilItCloses) {
  model->setProxySetupGuidePresented(true);
  model->toggleCapture();
  environment.tunnel->finishStart(captureTunnelError(ManagerError::proxyUnavailable()));
  environment.pump();
  EXPECT_FALSE(model->alertMessage());
  ASSERT_TRUE(model->pendingProxySetupFollowupMessage());

  model->dismissProxySetupGuide(true);
  EXPECT_FALSE(model->isProxySetupGuidePresented());
  EXPECT_FALSE(model->pendingProxySetupFollowupMessage());
  environment.advance(119ms);
  EXPECT_FALSE(model->alertMessage());
  environment.advance(1ms);
  EXPECT_EQ(model->alertMessage(), QString::fromStdString(ManagerError::proxyUnavailable().localizedDescription()));
}

TEST_F(NimbraAppModelCaptureTest, DismissingWithoutShowingKeepsTheMessageBack) {
  model->setProxySetupGuidePresented(true);
  model->toggleCapture();
  environment.tunnel->finishStart(captureTunnelError(ManagerError::proxyUnavailable()));
  environment.pump();
  model->dismissProxySetupGuide(false);
  environment.advance(1s);
  EXPECT_FALSE(model->alertMessage());
  EXPECT_TRUE(model->pendingProxySetupFollowupMessage());
}

TEST_F(NimbraAppModelCaptureTest, PauseActsOnlyWhileConnected) {
  int calls = 0;
  model->toggleCapturePause([&](bool) { ++calls; });
  environment.pump();
  EXPECT_TRUE(environment.tunnel->pauses.empty());

  model->toggleCapture();
  environment.pump();
  ASSERT_EQ(model->status(), Status::connecting);
  model->toggleCapturePause([&](bool) { ++calls; });
  environment.pump();
  EXPECT_TRUE(environment.tunnel->pauses.empty());
  EXPECT_EQ(calls, 0);

  environment.tunnel->finishStart();
  environment.pump();
  std::vector<bool> states;
  model->toggleCapturePause([&](bool paused) { states.push_back(paused); });
  environment.pump();
  EXPECT_TRUE(model->isCapturePaused());
  EXPECT_EQ(model->statusText(), QString::fromStdString(localized("写入已暂停")));
  model->toggleCapturePause([&](bool paused) { states.push_back(paused); });
  environment.pump();
  EXPECT_EQ(states, (std::vector<bool>{true, false}));
  EXPECT_FALSE(model->isCapturePaused());
}

TEST_F(NimbraAppModelCaptureTest, APauseTheEngineRefusesShowsItsMessageAndSkipsTheCompletion) {
  startCapture();
  environment.tunnel->setStatus(Status::reasserting);  // the engine's own status moved on
  model->toggleCapturePause([](bool) { FAIL() << "no completion on failure"; });
  environment.pump();
  EXPECT_EQ(model->alertMessage(), QString::fromStdString(ManagerError::proxyUnavailable().localizedDescription()));
}

TEST_F(NimbraAppModelCaptureTest, StoppingClearsThePauseAndTheElapsedTime) {
  startCapture();
  model->toggleCapturePause();
  environment.pump();
  environment.advance(5s);
  EXPECT_GE(model->elapsedSeconds(), 4.0);
  model->toggleCapture();
  environment.tunnel->finishStop();
  environment.pump();
  EXPECT_FALSE(model->isCapturePaused());
  EXPECT_EQ(model->elapsedSeconds(), 0);
  EXPECT_EQ(model->elapsedTimeText(), "00:00:00");
}

TEST_F(NimbraAppModelCaptureTest, StatusAndDetailTextsFollowTheStatusAndTheDesktopProxy) {
  struct Case {
    Status status;
    bool proxiesHere;
    const char* title;
    const char* detail;
  };
  const Case cases[] = {
      {Status::invalid, false, "尚未配置", "点击开始抓包"},
      {Status::invalid, true, "尚未配置", "系统代理仍指向 Nimbra；请开始抓包或在网络设置中关闭代理"},
      {Status::disconnected, false, "抓包已停止", "点击开始抓包"},
      {Status::disconnected, true, "抓包已停止", "系统代理仍指向 Nimbra；请开始抓包或在网络设置中关闭代理"},
      {Status::connecting, true, "正在连接", "抓包正在启动"},
      {Status::connected, false, "抓包中", "本地抓包已启动"},
      {Status::connected, true, "抓包中", "抓包进行中，正在记录本机调试流量"},
      {Status::reasserting, false, "正在恢复", "抓包正在启动"},
      {Status::disconnecting, true, "正在停止", "正在停止抓包"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(to_string(c.status)) + (c.proxiesHere ? " with the proxy here" : ""));
    environment.tunnel->pointDesktopProxyHere(c.proxiesHere, c.proxiesHere);
    environment.tunnel->setStatus(c.status);
    environment.pump();
    EXPECT_EQ(model->statusText(), QString::fromStdString(localized(c.title)));
    EXPECT_EQ(model->statusDetailText(), QString::fromStdString(localized(c.detail)));
  }
}

TEST(ElapsedTimeText, FormatsWholeSecondsWithUnboundedHours) {
  const std::pair<double, const char*> cases[] = {
      {3725.9, "01:02:05"}, {360000, "100:00:00"}, {-5, "00:00:00"}, {0.99, "00:00:00"}, {59.999, "00:00:59"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(elapsedTimeText(seconds), text) << seconds;
}

TEST_F(NimbraAppModelCaptureTest, ElapsedTimeAdvancesOnlyWhileTheDashboardIsShown) {
  startCapture();
  environment.advance(2000ms);
  for (int i = 0; i < 3; ++i) {
    if (environment.reader->isReadInFlight()) environment.reader->finishRead();
    environment.advance(1000ms);
  }
  EXPECT_NEAR(model->elapsedSeconds(), 5.0, 0.001);
  model->setSelectedSection(NimbraSection::rules);
  environment.advance(3000ms);
  EXPECT_NEAR(model->elapsedSeconds(), 5.0, 0.001);
  model->setSelectedSection(NimbraSection::capture);
  environment.advance(1000ms);
  EXPECT_NEAR(model->elapsedSeconds(), 9.0, 0.001) << "counted from the start, not from the switch";
}

TEST_F(NimbraAppModelCaptureTest, StatusReportsAfterTheModelIsGoneDoNothing) {
  model->toggleCapture();
  model.reset();
  environment.tunnel->finishStart();
  EXPECT_NO_FATAL_FAILURE(environment.pump());
}

}  // namespace
}  // namespace nimbra
