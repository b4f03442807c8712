#include <gtest/gtest.h>

#include <QTest>

#include "app/QtLocalized.h"
#include "app/TunnelManagerCaptureTunnel.h"
#include "localization/Localization.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/ProxySetupGuideOverlay.h"
#include "ui/shell/ProxyStopGuideOverlay.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Layer = NimbraOverlayHost::Layer;

// The root view with the real guides over a faked model; the model runs (consent on record),
// so its one-second refresh reads the fake desktop proxy.
class ProxyGuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.overlays.proxySetupGuide = &makeProxySetupGuide;
    fixture.overlays.proxyStopGuide = &makeProxyStopGuide;
  }
  void TearDown() override { setInterfaceLanguage("zh-Hans"); }

  NimbraAppModel& model() { return fixture.root->model(); }
  NimbraOverlayHost& host() { return fixture.root->overlayHost(); }
  test::FakeCaptureTunnel& tunnel() { return *fixture.environment.tunnel; }
  void advance(std::chrono::milliseconds step) { fixture.environment.advance(step); }
  void press(int key) { test::pressKey(*fixture.root, key); }
  void pointDesktopHere(bool http, bool https) {
    tunnel().desktopProxy.httpPointsHere = http;
    tunnel().desktopProxy.httpsPointsHere = https;
  }
  ProxySetupGuideOverlay* setupGuide() { return dynamic_cast<ProxySetupGuideOverlay*>(host().overlay(Layer::proxySetupGuide)); }
  ProxyStopGuideOverlay* stopGuide() { return dynamic_cast<ProxyStopGuideOverlay*>(host().overlay(Layer::proxyStopGuide)); }
  static std::string tileSymbol(ProxyGuideRow* row) { return row->tile()->symbol()->symbol(); }

  // A capture start refused while the setup guide is up leaves its message held back.
  void holdBackAMessage() {
    model().toggleCapture();
    tunnel().finishStart(captureTunnelError(ManagerError::proxyUnavailable()));
    fixture.environment.pump();
    ASSERT_TRUE(model().pendingProxySetupFollowupMessage());
  }

  test::RootViewFixture fixture;
};

TEST_F(ProxyGuideTest, SetupRowsFollowTheDesktopProxyWithinOneTickAndTheGuideStaysOpen) {
  fixture.make();
  model().setProxySetupGuidePresented(true);
  ProxySetupGuideOverlay* guide = setupGuide();
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(tileSymbol(guide->webProxyRow()), "globe");
  EXPECT_EQ(tileSymbol(guide->secureWebProxyRow()), "globe");

  // The user sets the web proxy by hand: only its row turns green, within a second.
  pointDesktopHere(true, false);
  advance(1s);
  EXPECT_EQ(tileSymbol(guide->webProxyRow()), "checkmark");
  EXPECT_EQ(tileSymbol(guide->secureWebProxyRow()), "globe");

  pointDesktopHere(true, true);
  advance(1s);
  EXPECT_EQ(tileSymbol(guide->secureWebProxyRow()), "checkmark");
  // Both set: the guide still waits for the user.
  advance(5s);
  EXPECT_EQ(setupGuide(), guide);
  EXPECT_TRUE(model().isProxySetupGuidePresented());
}

TEST_F(ProxyGuideTest, CopyPutsTheStoredPortOnTheClipboardAndTheLabelReturnsAfterTheFirstPress) {
  tunnel().port = 9123;
  fixture.make();
  model().setProxySetupGuidePresented(true);
  ProxySetupGuideOverlay* guide = setupGuide();
  ASSERT_NE(guide, nullptr);
  // The tags name the stored port, like the copied text.
  for (int row : {0, 1}) EXPECT_EQ(guide->portTag(row)->label()->text(), QStringLiteral("端口 9123"));
  EXPECT_EQ(guide->copyButton()->text(), qt::localized("复制配置"));

  QTest::mouseClick(guide->copyButton(), Qt::LeftButton);
  const QString copied = fixture.environment.clipboard->text;
  EXPECT_TRUE(copied.contains(QStringLiteral("127.0.0.1")));
  EXPECT_EQ(copied.count(QStringLiteral("9123")), 2) << copied.toStdString();
  EXPECT_FALSE(copied.contains(QStringLiteral("8899")));
  EXPECT_EQ(guide->copyButton()->text(), qt::localized("已复制"));

  // A second press a second later: the label still returns 1.8 s after the first.
  advance(1s);
  QTest::mouseClick(guide->copyButton(), Qt::LeftButton);
  EXPECT_EQ(fixture.environment.clipboard->writes, 2);
  advance(799ms);
  EXPECT_TRUE(guide->didCopyConfiguration());
  advance(1ms);
  EXPECT_FALSE(guide->didCopyConfiguration());
  EXPECT_EQ(guide->copyButton()->text(), qt::localized("复制配置"));
  advance(2s);
  EXPECT_FALSE(guide->didCopyConfiguration());
}

TEST_F(ProxyGuideTest, SetupNoteSaysWhetherTheApplicationTurnsTheProxyOffItself) {
  const struct {
    bool canModify;
    const char* note;
  } cases[] = {
      {true, "桌面代理属于当前用户的设置，无需管理员密码；停止抓包后会自动关闭系统代理。"},
      {false, "Nimbra 只检测配置，不会覆盖您原有的系统代理。"},
  };
  fixture.make();
  for (const auto& c : cases) {
    tunnel().canModify = c.canModify;
    model().setProxySetupGuidePresented(true);
    ASSERT_NE(setupGuide(), nullptr);
    EXPECT_EQ(setupGuide()->note()->text(), QString::fromUtf8(c.note));
    model().setProxySetupGuidePresented(false);
    advance(1s);
  }
}

// Close button, "稍后设置" and Esc dismiss through the model: the held-back message follows 0.12 s
// later. "打开网络设置" and Return close the guide, open the settings and keep the message back.
TEST_F(ProxyGuideTest, SetupGuideClosesTheWayEachAnswerSays) {
  fixture.environment.launcher->installed.insert(QStringLiteral("gnome-control-center"));
  fixture.make();
  const std::function<void(ProxySetupGuideOverlay&)> dismissals[] = {
      [](ProxySetupGuideOverlay& guide) { QTest::mouseClick(guide.closeButton(), Qt::LeftButton); },
      [](ProxySetupGuideOverlay& guide) { QTest::mouseClick(guide.laterButton(), Qt::LeftButton); },
      [this](ProxySetupGuideOverlay&) { press(Qt::Key_Escape); },
  };
  for (const auto& dismiss : dismissals) {
    model().setProxySetupGuidePresented(true);
    holdBackAMessage();
    dismiss(*setupGuide());
    EXPECT_FALSE(model().isProxySetupGuidePresented());
    advance(119ms);
    EXPECT_FALSE(model().alertMessage());
    advance(1ms);
    EXPECT_TRUE(model().alertMessage());
    model().setAlertMessage(std::nullopt);
    advance(1s);
  }
  EXPECT_TRUE(fixture.environment.launcher->started.empty());

  const std::function<void(ProxySetupGuideOverlay&)> openers[] = {
      [](ProxySetupGuideOverlay& guide) { QTest::mouseClick(guide.openSettingsButton(), Qt::LeftButton); },
      [this](ProxySetupGuideOverlay&) { press(Qt::Key_Return); },
  };
  std::size_t opened = 0;
  for (const auto& open : openers) {
    model().setProxySetupGuidePresented(true);
    holdBackAMessage();
    open(*setupGuide());
    EXPECT_FALSE(model().isProxySetupGuidePresented());
    ASSERT_EQ(fixture.environment.launcher->started.size(), ++opened);
    EXPECT_EQ(fixture.environment.launcher->started.back().second, QStringList{QStringLiteral("network")});
    advance(1s);
    EXPECT_FALSE(model().alertMessage());
    EXPECT_TRUE(model().pendingProxySetupFollowupMessage());
    model().dismissProxySetupGuide(false);
    advance(1s);
  }
}

TEST_F(ProxyGuideTest, ABackdropClickLeavesEitherGuideOpen) {
  fixture.make();
  model().setProxySetupGuidePresented(true);
  QTest::mouseClick(setupGuide(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(model().isProxySetupGuidePresented());
  model().setProxyStopGuidePresented(true);
  QTest::mouseClick(stopGuide(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(model().isProxyStopGuidePresented());
}

TEST_F(ProxyGuideTest, StopRowsTurnGreenOneByOneAndTheGuideNeverClosesByItself) {
  fixture.make();
  pointDesktopHere(true, true);
  advance(1s);
  model().setProxyStopGuidePresented(true);
  ProxyStopGuideOverlay* guide = stopGuide();
  ASSERT_NE(guide, nullptr);
  for (int row : {0, 1}) EXPECT_EQ(guide->stateTag(row)->label()->text(), qt::localized("请关闭"));
  EXPECT_EQ(tileSymbol(guide->webProxyRow()), "exclamationmark");

  pointDesktopHere(false, true);
  advance(1s);
  EXPECT_EQ(guide->stateTag(0)->label()->text(), qt::localized("已关闭"));
  EXPECT_EQ(tileSymbol(guide->webProxyRow()), "checkmark");
  EXPECT_EQ(guide->stateTag(1)->label()->text(), qt::localized("请关闭"));

  pointDesktopHere(false, false);
  advance(3s);
  EXPECT_EQ(guide->stateTag(1)->label()->text(), qt::localized("已关闭"));
  EXPECT_EQ(stopGuide(), guide);
  // Capture was never stopped by the guide.
  EXPECT_EQ(tunnel().stops, 0);
}

TEST_F(ProxyGuideTest, StopGuideSubtitleNamesTheStoredPort) {
  tunnel().port = 9000;
  fixture.make();
  model().setProxyStopGuidePresented(true);
  ASSERT_NE(stopGuide(), nullptr);
  EXPECT_EQ(stopGuide()->subtitle()->text(), QStringLiteral("本地代理地址 127.0.0.1:9000"));
  model().setProxyStopGuidePresented(false);
  setInterfaceLanguage("en");
  model().setProxyStopGuidePresented(true);
  EXPECT_EQ(stopGuide()->subtitle()->text(), QStringLiteral("Local proxy address 127.0.0.1:9000"));
}

// The close button, "知道了" and Esc close it; "打开网络设置" and Return open the settings and leave
// it open.
TEST_F(ProxyGuideTest, StopGuideClosesOnlyWhenTheUserSaysSo) {
  fixture.environment.launcher->installed.insert(QStringLiteral("gnome-control-center"));
  fixture.make();
  const std::function<void(ProxyStopGuideOverlay&)> closers[] = {
      [](ProxyStopGuideOverlay& guide) { QTest::mouseClick(guide.closeButton(), Qt::LeftButton); },
      [](ProxyStopGuideOverlay& guide) { QTest::mouseClick(guide.doneButton(), Qt::LeftButton); },
      [this](ProxyStopGuideOverlay&) { press(Qt::Key_Escape); },
  };
  for (const auto& close : closers) {
    model().setProxyStopGuidePresented(true);
    close(*stopGuide());
    EXPECT_FALSE(model().isProxyStopGuidePresented());
    advance(1s);
  }
  EXPECT_TRUE(fixture.environment.launcher->started.empty());

  model().setProxyStopGuidePresented(true);
  ProxyStopGuideOverlay* guide = stopGuide();
  QTest::mouseClick(guide->openSettingsButton(), Qt::LeftButton);
  press(Qt::Key_Return);
  EXPECT_EQ(fixture.environment.launcher->started.size(), 2u);
  EXPECT_TRUE(model().isProxyStopGuidePresented());
  EXPECT_EQ(stopGuide(), guide);
  EXPECT_TRUE(guide->isRechecking());
}

// The model is not started here, so only the guide's own re-check reads the desktop proxy.
TEST(ProxyStopGuideRecheck, RunsOnceASecondOnlyWhileTheGuideIsShown) {
  test::AppModelTestEnvironment environment;
  auto model = environment.makeModel();
  QWidget window;
  window.resize(1200, 780);
  auto* guide = new ProxyStopGuideOverlay(*model, &window);
  const auto pointHere = [&](bool http) {
    environment.tunnel->desktopProxy.httpPointsHere = http;
    environment.tunnel->desktopProxy.httpsPointsHere = http;
  };

  // Built but not shown yet: nothing reads the desktop proxy.
  pointHere(true);
  environment.advance(3s);
  EXPECT_FALSE(model->isHTTPProxyActive());

  window.show();
  EXPECT_TRUE(guide->isRechecking());
  environment.advance(999ms);
  EXPECT_FALSE(model->isHTTPProxyActive());
  environment.advance(1ms);
  EXPECT_TRUE(model->isHTTPProxyActive());
  EXPECT_EQ(guide->stateTag(0)->label()->text(), qt::localized("请关闭"));

  // Hidden: the re-check stops; shown again: it starts again, without a second chain.
  guide->hide();
  EXPECT_FALSE(guide->isRechecking());
  pointHere(false);
  environment.advance(5s);
  EXPECT_TRUE(model->isHTTPProxyActive());
  guide->show();
  environment.advance(1s);
  EXPECT_FALSE(model->isHTTPProxyActive());
  EXPECT_EQ(guide->stateTag(0)->label()->text(), qt::localized("已关闭"));
  EXPECT_LE(environment.scheduler->pendingCount(), 1u);

  // Gone: nothing is left scheduled that could run.
  delete guide;
  pointHere(true);
  environment.advance(5s);
  EXPECT_FALSE(model->isHTTPProxyActive());
}

}  // namespace
}  // namespace nimbra
