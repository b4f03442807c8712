#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "app/QtMainThreadExecutor.h"
#include "app/TunnelManagerCaptureTunnel.h"
#include "engine/TunnelLocalProxyServer.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "localization/Localization.h"
#include "platform/FileDescriptor.h"
#include "platform/UserDefaults.h"
#include "tests/support/CurlCommand.h"
#include "tests/support/LoopbackOrigin.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/FakeCertificateServices.h"
#include "tests/support/app/FakeDesktop.h"
#include "tests/ui/dashboard/RecordingPageHost.h"
#include "ui/dashboard/CaptureControlCard.h"
#include "ui/dashboard/CaptureDashboardView.h"
#include "ui/dashboard/SessionTypesCard.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraMetricCard.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using namespace std::chrono_literals;

std::uint16_t freeLoopbackPort() {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  socklen_t length = sizeof address;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// The page over the real model, engine, reader and clock: the start button starts the proxy on
// the stored loopback port, a request curl sends through it reaches the tiles and the donut
// within two seconds, and the same button stops capture again.
TEST(CaptureDashboardEndToEnd, StartCurlThroughTheProxyAndStopFromThePage) {
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::unsetenv("APP_SANDBOX_CONTAINER_ID");
  ::unsetenv("FLATPAK_ID");
  if (!GnomeSystemProxyBackend::isAvailable()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
  setInterfaceLanguage("zh-Hans");

  const auto port = freeLoopbackPort();
  ASSERT_NE(port, 0);
  UserDefaults::standard().set(TunnelManager::kPortKey, std::int64_t{port});
  testing::LoopbackOrigin origin([](const testing::LoopbackOrigin::Request&) {
    return testing::LoopbackOrigin::Reply{testing::LoopbackOrigin::okResponse("hello from the origin")};
  });

  auto mainThread = std::make_shared<QtMainThreadExecutor>();
  TunnelManager manager(mainThread, std::make_unique<TunnelLocalProxyServer>());
  testing::TemporaryFolder statistics;
  auto scheduler = std::make_shared<QtScheduler>();
  NimbraAppModel::Dependencies dependencies;
  dependencies.mainThread = mainThread;
  dependencies.scheduler = scheduler;
  dependencies.tunnel = std::make_shared<TunnelManagerCaptureTunnel>(manager);
  dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*mainThread);
  dependencies.certificates = std::make_shared<test::FakeCertificateServices>();
  dependencies.clipboard = std::make_shared<test::FakeClipboard>();
  dependencies.launcher = std::make_shared<test::FakeDesktopLauncher>();
  dependencies.statisticsFile = statistics / "statistics.json";
  auto model = std::make_unique<NimbraAppModel>(std::move(dependencies));
  model->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->status() == Status::disconnected; }, 2000));

  test::RecordingPageHost host;
  auto view = std::make_unique<CaptureDashboardView>(NimbraPageContext{*model, host, *scheduler}, nullptr);
  view->resize(1000, 760);
  view->show();
  auto& control = *view->controlCard();
  ASSERT_EQ(control.captureButton()->text(), "开始抓包");

  QTest::mouseClick(control.captureButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->status() == Status::connected; }, 5000))
      << model->alertMessage().value_or("no message").toStdString();
  EXPECT_EQ(TunnelManager::localProxyPort(), port) << "the port stored in the settings";
  EXPECT_EQ(control.captureButton()->text(), "停止抓包");
  EXPECT_TRUE(control.pauseButton()->isEnabled());

  const std::string target = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
  const auto outcome = testing::runCurl({"--silent", "--show-error", "--noproxy", "", "--proxy",
                                         "http://127.0.0.1:" + std::to_string(port), target});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, "hello from the origin");

  const auto sent = std::chrono::steady_clock::now();
  const auto& tiles = view->metricCards();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return tiles[0]->value() == "1" && tiles[3]->value() != "0 KB" &&
               view->sessionTypesCard()->legendTexts().value(0) == "HTTP 100%";
      },
      2000))
      << "tiles " << tiles[0]->value().toStdString() << " " << tiles[1]->value().toStdString() << " "
      << tiles[2]->value().toStdString() << " " << tiles[3]->value().toStdString() << "; donut "
      << view->sessionTypesCard()->legendTexts().join(", ").toStdString();
  EXPECT_LE(std::chrono::steady_clock::now() - sent, 2s);
  EXPECT_NE(tiles[1]->value(), "0") << "the request's events are counted";
  EXPECT_NE(tiles[2]->value(), "0 KB") << "bytes went up";

  QTest::mouseClick(control.captureButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->status() == Status::disconnected; }, 5000));
  EXPECT_EQ(control.captureButton()->text(), "开始抓包");
  EXPECT_FALSE(control.pauseButton()->isEnabled());
  view.reset();
  model.reset();
}

}  // namespace
}  // namespace nimbra
