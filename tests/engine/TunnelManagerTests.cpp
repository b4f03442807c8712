#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "localization/Localization.h"
#include "engine/SystemProxyConfigurator.h"
#include "engine/TunnelManager.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/UserDefaults.h"
#include "tests/engine/TunnelManagerFixture.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using namespace std::chrono_literals;

using testing::ScriptedProxyServer;

TEST_F(TunnelManagerTest, StartAndStopReportEveryStatusAndMoveTheDesktopProxy) {
  start();
  EXPECT_EQ(seen, std::vector<Status>{Status::connecting});
  ASSERT_EQ(proxy->starts.size(), 1u);
  EXPECT_EQ(proxy->starts[0].directory, applicationDataFolderPath());
  EXPECT_FALSE(desktopPointsAtUs());

  proxy->answerStart(0);
  pump();
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::connected}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0]);
  EXPECT_TRUE(desktopPointsAtUs());

  manager->stopCapture();
  EXPECT_EQ(seen.back(), Status::disconnecting);
  EXPECT_EQ(proxy->stops, 1);
  EXPECT_EQ(gnome.read(), usersOwn) << "the user's settings are back before the server stops";
  proxy->answerStop(0);
  pump();
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::connected, Status::disconnecting,
                                       Status::disconnected}));
}

// Without the backup on disk, a crash during the run would leave the user's own proxy settings
// unrecoverable: the run must not go on pointing the desktop here.
TEST_F(TunnelManagerTest, AStartWhoseDesktopProxyBackupCannotBeStoredIsStoppedWithItsReason) {
  start();
  UserDefaults::standard().setBeforeReplaceHookForTesting([] { return false; });  // the disk is full
  proxy->answerStart(0);
  pump();
  UserDefaults::standard().setBeforeReplaceHookForTesting({});
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0] && results[0]->managerError());
  EXPECT_EQ(results[0]->managerError()->code, ManagerError::Code::desktopProxyBackupNotStored);
  EXPECT_EQ(results[0]->localizedDescription(), localized("无法保存桌面代理设置的备份，系统代理未写入。"));
  EXPECT_EQ(gnome.read(), usersOwn);
  EXPECT_EQ(proxy->stops, 1);
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::disconnecting}));
  proxy->answerStop(0);
  pump();
  EXPECT_EQ(seen.back(), Status::disconnected);
}

TEST_F(TunnelManagerTest, AStartWhileRunningSucceedsAtOnceAndKeepsTheRun) {
  start();
  start();
  EXPECT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0]);
  proxy->answerStart(0);
  pump();
  UserDefaults::standard().set(TunnelManager::kPortKey, std::int64_t{9000});
  start();
  EXPECT_EQ(proxy->starts.size(), 1u);
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::connected}));
}

TEST_F(TunnelManagerTest, AServerErrorReachesTheCallerUnchangedAndRestoresAChangedDesktopProxy) {
  // An earlier run changed the desktop proxy and never put it back.
  ASSERT_TRUE(SystemProxyConfigurator::apply("127.0.0.1", 8899).success);
  start();
  proxy->answerStart(0, TunnelError::passedOn<std::string>("port taken", [](const std::string& text) { return text; }));
  pump();
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::disconnected}));
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0]);
  ASSERT_TRUE(results[0]->passedOnError<std::string>());
  EXPECT_EQ(*results[0]->passedOnError<std::string>(), "port taken");
  EXPECT_EQ(results[0]->localizedDescription(), "port taken");
  EXPECT_EQ(gnome.read(), usersOwn);
}

// A data folder that cannot be used ends the start before the server is asked, and the notice
// names the folder and why, so the user can act: another user's folder (or root's, a new disk),
// a link planted by someone else, a folder made read-only, a link to a disk that is not mounted,
// a file in the way.
TEST_F(TunnelManagerTest, AStartWhoseDataFolderIsRefusedSaysWhichFolderAndWhy) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can make files of another user";
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& base, const std::filesystem::path& folder)> arrange;
    bool asOrdinaryUser;  // as a user other than root
    std::function<std::string(const std::filesystem::path& base, const std::filesystem::path& folder)> reason;
  } cases[] = {
      {"another user's folder",
       [](const auto&, const auto& folder) {
         std::filesystem::create_directory(folder);
         testing::handToAnotherUser(folder);
       },
       false, [](const auto&, const auto&) { return localizedFormat("它属于另一个用户“%@”", "4242"); }},
      {"root's folder, a new disk", [](const auto&, const auto& folder) { std::filesystem::create_directory(folder); },
       true, [](const auto&, const auto&) { return localizedFormat("它属于另一个用户“%@”", "root"); }},
      {"a link planted by another user",
       [](const auto& base, const auto& folder) {
         std::filesystem::create_directory(base / "theirs");
         std::filesystem::create_directory_symlink(base / "theirs", folder);
         testing::handToAnotherUser(folder);
       },
       false, [](const auto&, const auto&) { return localizedFormat("它是另一个用户“%@”的链接", "4242"); }},
      {"a folder the user made read-only",
       [](const auto&, const auto& folder) {
         std::filesystem::create_directory(folder);
         std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0500));
       },
       false, [](const auto&, const auto&) { return localized("它是只读的"); }},
      {"a link to a disk that is not mounted",
       [](const auto& base, const auto& folder) {
         std::filesystem::create_directory_symlink(base / "disk" / "nimbra-zorve", folder);
       },
       false,
       [](const auto& base, const auto&) { return localizedFormat("它指向的“%@”不存在", (base / "disk").string()); }},
      {"a file in the way", [](const auto&, const auto& folder) { std::ofstream(folder) << "x"; }, false,
       [](const auto&, const auto&) { return localized("它不是文件夹"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder base;
    std::filesystem::permissions(base.path(), static_cast<std::filesystem::perms>(0755));
    const auto folder = base / "nimbra-zorve";
    c.arrange(base.path(), folder);
    const testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", base.path().string());
    seen.clear();
    results.clear();
    {
      std::optional<testing::AsOrdinaryUser> user;
      if (c.asOrdinaryUser) user.emplace(std::vector<std::filesystem::path>{});
      start();
    }
    EXPECT_EQ(seen, std::vector<Status>{Status::disconnected});
    EXPECT_TRUE(results.size() == 1u && results[0] && results[0]->managerError());
    if (results.size() != 1u || !results[0] || !results[0]->managerError()) continue;
    EXPECT_EQ(results[0]->managerError()->code, ManagerError::Code::appGroupUnavailable);
    EXPECT_EQ(results[0]->localizedDescription(),
              localizedFormat("无法使用 Nimbra Zorve 的数据文件夹“%1$@”：%2$@。", folder.string(), c.reason(base.path(), folder)));
    EXPECT_TRUE(proxy->starts.empty());
    EXPECT_FALSE(std::filesystem::exists(base / "theirs" / "capture-events.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(base / "disk")) << "nothing made behind a link";
    std::filesystem::permissions(base.path(), std::filesystem::perms::owner_all);
    if (std::filesystem::is_directory(folder)) std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
}

TEST_F(TunnelManagerTest, ABadStoredRuleFailsTheStartWithoutTouchingTheServer) {
  UserDefaults::standard().set(TunnelManager::kCaptureRuleTextKey, std::string("any all * full\n\nbad\n"));
  start();
  EXPECT_EQ(seen, std::vector<Status>{Status::disconnected});
  EXPECT_TRUE(proxy->starts.empty());
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0] && results[0]->managerError());
  EXPECT_EQ(results[0]->managerError()->code, ManagerError::Code::invalidCaptureRule);
  EXPECT_EQ(results[0]->managerError()->line, 3);
}

// Without the generation guard the late "ready" of the stopped run would point the desktop at
// a port nobody listens on and leave the status at connected.
TEST_F(TunnelManagerTest, AStopWhileStartingNeverLeavesTheDesktopPointingAtADeadPort) {
  start();
  manager->stopCapture();
  // The server's queue finishes the start, then the stop.
  proxy->answerStart(0);
  proxy->answerStop(0);
  executor->runUntil([] { return false; }, 50ms);
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::disconnecting, Status::disconnected}));
  EXPECT_FALSE(desktopPointsAtUs());
  EXPECT_EQ(gnome.read(), usersOwn);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0] && results[0]->managerError());
  EXPECT_EQ(results[0]->managerError()->code, ManagerError::Code::startCancelled);
}

// Runs queued main-thread tasks one at a time, to stop between two of them.
class SteppingExecutor final : public MainThreadExecutor {
 public:
  void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void runOne() {
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
  void runAll() {
    while (!tasks.empty()) runOne();
  }
  std::deque<std::function<void()>> tasks;
};

TEST_F(TunnelManagerTest, AStopBetweenReadyAndTheDesktopProxyApplyStillWins) {
  auto stepping = std::make_shared<SteppingExecutor>();
  auto server = std::make_unique<ScriptedProxyServer>();
  auto* scripted = server.get();
  TunnelManager stepped(stepping, std::move(server));
  std::vector<Status> statuses;
  stepped.setStatusDidChange([&](Status status) { statuses.push_back(status); });

  stepped.startCapture(std::nullopt, [](std::optional<TunnelError>) {});
  scripted->answerStart(0);
  stepping->runOne();  // the ready report, which queues the desktop proxy apply
  ASSERT_EQ(stepping->tasks.size(), 1u);
  stepped.stopCapture();
  scripted->answerStop(0);
  stepping->runAll();
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting, Status::disconnecting, Status::disconnected}));
  EXPECT_FALSE(desktopPointsAtUs());
}

TEST_F(TunnelManagerTest, ARestartDuringAStopEndsConnected) {
  start();
  proxy->answerStart(0);
  pump();
  manager->stopCapture();
  start();
  proxy->answerStop(0);  // the old stop finishes after the new start was asked for
  pump();
  EXPECT_EQ(seen.back(), Status::connecting) << "the old stop must not report the new run as stopped";
  proxy->answerStart(1);
  pump();
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::connected, Status::disconnecting,
                                       Status::connecting, Status::connected}));
  EXPECT_TRUE(desktopPointsAtUs());
}

TEST_F(TunnelManagerTest, ClearingWhileStartingWaitsForTheNewWriterInsteadOfRemovingItsFile) {
  ASSERT_TRUE(openApplicationDataFolder());
  const auto folder = applicationDataFolderPath();
  std::ofstream(folder / "capture-events.jsonl") << "{}\n";
  start();
  std::vector<std::optional<TunnelError>> cleared;
  manager->clearCapture([&](std::optional<TunnelError> error) { cleared.push_back(std::move(error)); });
  pump();
  EXPECT_TRUE(cleared.empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "capture-events.jsonl")) << "the new writer may hold it open";

  proxy->answerStart(0);
  pump();
  EXPECT_EQ(proxy->clears, 1);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_FALSE(cleared[0]);
  EXPECT_TRUE(std::filesystem::exists(folder / "capture-events.jsonl"));
}

TEST_F(TunnelManagerTest, ClearingWhenNoRunCameUpRemovesBothFiles) {
  ASSERT_TRUE(openApplicationDataFolder());
  const auto folder = applicationDataFolderPath();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "stopped" : "start failed while the clear waited");
    std::ofstream(folder / "capture-events.jsonl") << "{}\n";
    std::ofstream(folder / "capture.pcap") << "x";
    std::vector<std::optional<TunnelError>> cleared;
    if (round == 1) start();
    manager->clearCapture([&](std::optional<TunnelError> error) { cleared.push_back(std::move(error)); });
    if (round == 1) proxy->answerStart(0, TunnelError(ManagerError::proxyUnavailable()));
    pump();
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_FALSE(cleared[0]);
    EXPECT_FALSE(std::filesystem::exists(folder / "capture-events.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(folder / "capture.pcap"));
    EXPECT_EQ(proxy->clears, 0);
  }
}

TEST_F(TunnelManagerTest, PauseFlushAndTheDroppedCountNeedARunningCapture) {
  std::vector<std::optional<TunnelError>> paused;
  const auto pause = [&](bool value) {
    manager->setCapturePaused(value, [&](std::optional<TunnelError> error) { paused.push_back(std::move(error)); });
  };
  pause(true);
  pump();
  ASSERT_EQ(paused.size(), 1u);
  ASSERT_TRUE(paused[0] && paused[0]->managerError());
  EXPECT_EQ(paused[0]->managerError()->code, ManagerError::Code::proxyUnavailable);
  EXPECT_EQ(paused[0]->localizedDescription(), localized("本地代理尚未启动。"));
  EXPECT_TRUE(proxy->pauses.empty());

  start();
  proxy->answerStart(0);
  pump();
  pause(true);
  pump();
  ASSERT_EQ(paused.size(), 2u);
  EXPECT_FALSE(paused[1]);
  EXPECT_EQ(proxy->pauses, std::vector<bool>{true});

  bool flushed = false;
  manager->flushCapture([&] { flushed = true; });
  EXPECT_FALSE(flushed) << "completions arrive on the main thread";
  pump();
  EXPECT_TRUE(flushed);

  proxy->dropped = 42;
  EXPECT_EQ(manager->droppedEventCount(), 42u);
}

TEST_F(TunnelManagerTest, StoppingWhileStoppedOnlyTakesBackADesktopProxyThatStillPointsAtUs) {
  gnome.write({DesktopProxyMode::manual, {"127.0.0.1", 8899}, {"127.0.0.1", 8899}, {}});
  manager->stopCapture();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(proxy->stops, 0);
  EXPECT_FALSE(desktopPointsAtUs());
}

TEST_F(TunnelManagerTest, ShutdownStopsARunAndAlwaysCompletes) {
  bool done = false;
  manager->shutdown([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_TRUE(seen.empty());

  start();
  proxy->answerStart(0);
  pump();
  done = false;
  manager->shutdown([&] { done = true; });
  EXPECT_EQ(gnome.read(), usersOwn);
  EXPECT_EQ(seen.back(), Status::disconnecting);
  proxy->answerStop(0);
  pump();
  EXPECT_TRUE(done);
  EXPECT_EQ(seen.back(), Status::disconnected);
}

TEST_F(TunnelManagerTest, EveryStatusAssignmentIsReportedEvenWhenUnchanged) {
  manager->setStatus(Status::disconnected);
  manager->setStatus(Status::disconnected);
  EXPECT_EQ(seen, (std::vector<Status>{Status::disconnected, Status::disconnected}));
}

TEST_F(TunnelManagerTest, CaptureFileURLAnswersBeforeReturning) {
  std::optional<std::filesystem::path> url;
  TunnelManager::captureFileURL([&](std::optional<std::filesystem::path> path, std::optional<TunnelError>) { url = path; });
  EXPECT_EQ(url, applicationDataFolderPath() / "capture-events.jsonl");
}

}  // namespace
}  // namespace nimbra

namespace nimbra {
namespace {

TEST_F(TunnelManagerTest, CertificatePreparationReportsTheBridgesErrorOnTheMainThread) {
  std::optional<TunnelError> failure;
  bool answered = false;
  manager->prepareRootCertificate({}, [&](std::optional<std::filesystem::path> profile, std::optional<TunnelError> error) {
    answered = true;
    EXPECT_FALSE(profile);
    failure = std::move(error);
  });
  EXPECT_FALSE(answered);
  pump();
  ASSERT_TRUE(answered);
  ASSERT_TRUE(failure && failure->passedOnError<NBLocalMITMError>());
  EXPECT_EQ(failure->passedOnError<NBLocalMITMError>()->code, NBLocalMITMError::invalidDirectory);
  EXPECT_EQ(failure->localizedDescription(), failure->passedOnError<NBLocalMITMError>()->localizedDescription);
}

}  // namespace
}  // namespace nimbra
