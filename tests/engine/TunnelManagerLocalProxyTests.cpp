#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/LocalHTTPProxyServer.h"
#include "engine/SystemProxyConfigurator.h"
#include "engine/TunnelLocalProxyServer.h"
#include "engine/TunnelManager.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "platform/FileDescriptor.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/ManualExecutor.h"
#include "platform/UserDefaults.h"
#include "tests/support/GSettingsStore.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/StandardSettings.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using namespace std::chrono_literals;

// A socket bound to 127.0.0.1 on a port the system picked; listening keeps the port taken.
FileDescriptor boundLoopbackSocket(std::uint16_t& port, bool listening) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  if (listening) ::listen(socket.get(), 4);
  return socket;
}

bool acceptsConnections(std::uint16_t port) { return static_cast<bool>(testing::connectLoopback(port)); }

// What this process holds open under the capture file's name: "(deleted)" marks a file that was
// removed while open, which nobody can read any more.
std::vector<std::string> openCaptureFiles() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.find("capture-events.jsonl") != std::string::npos) found.push_back(target);
  }
  return found;
}

// The process's one tunnel manager over the real local proxy, driven through a hand-pumped
// main thread, on a port of the test's own and with nothing else in the settings file.
class TunnelManagerLocalProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::useGSettingsStore("memory"))
        << "an earlier test of this program took another settings store; GIO keeps the first";
    if (!GnomeSystemProxyBackend::isAvailable()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
    testing::resetStandardSettings();
    manager().setStatusDidChange([this](Status status) { seen.push_back(status); });
    boundLoopbackSocket(port, false);
    UserDefaults::standard().set(TunnelManager::kPortKey, std::int64_t{port});
  }
  void TearDown() override {
    if (IsSkipped()) return;
    bool done = false;
    manager().shutdown([&] { done = true; });
    executor->runUntil([&] { return done; }, 5s);
    manager().setStatusDidChange({});
    // What the stopped run still reported goes now, not into the next test's main thread.
    executor->runPending();
    nb_tls_mitm_forget_ca();
    testing::resetStandardSettings();
  }

  // The shared manager keeps the main thread installed when it is first asked for, as the
  // application installs its one at launch: every test of the process pumps that same one.
  static std::shared_ptr<ManualExecutor> processMainThread() {
    static const auto installed = [] {
      auto executor = std::make_shared<ManualExecutor>();
      TunnelManager::installMainThreadExecutor(executor);
      return executor;
    }();
    return installed;
  }
  static TunnelManager& manager() {
    processMainThread();
    return TunnelManager::shared();
  }
  void start() {
    manager().startCapture(false, [this](std::optional<TunnelError> error) { results.push_back(std::move(error)); });
  }
  bool waitFor(Status status) {
    return executor->runUntil([&] { return manager().status() == status; }, 5s);
  }
  bool desktopPointsAtUs() { return SystemProxyConfigurator::status("127.0.0.1", port).pointsAtLocalProxy(); }

  std::shared_ptr<ManualExecutor> executor = processMainThread();
  std::uint16_t port = 0;
  std::vector<Status> seen;
  std::vector<std::optional<TunnelError>> results;
};

TEST_F(TunnelManagerLocalProxyTest, StartListensAndPointsTheDesktopAtTheProxyStopUndoesBoth) {
  start();
  ASSERT_TRUE(waitFor(Status::connected));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0]);
  EXPECT_TRUE(manager().proxy().isRunning());
  EXPECT_TRUE(acceptsConnections(port));
  EXPECT_TRUE(desktopPointsAtUs());
  EXPECT_EQ(manager().droppedEventCount(), 0u);

  manager().stopCapture();
  ASSERT_TRUE(waitFor(Status::disconnected));
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::connected, Status::disconnecting,
                                       Status::disconnected}));
  EXPECT_FALSE(manager().proxy().isRunning());
  EXPECT_FALSE(desktopPointsAtUs());
  EXPECT_FALSE(acceptsConnections(port));
}

TEST_F(TunnelManagerLocalProxyTest, APortTakenByAnotherProgramFailsTheStartWithTheListenerError) {
  const FileDescriptor taken = boundLoopbackSocket(port, true);
  UserDefaults::standard().set(TunnelManager::kPortKey, std::int64_t{port});
  start();
  ASSERT_TRUE(executor->runUntil([&] { return !results.empty(); }, 5s));
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::disconnected}));
  ASSERT_TRUE(results[0]);
  const auto* error = results[0]->passedOnError<ProxyError>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ProxyError::Kind::listenerFailed);
  EXPECT_EQ(results[0]->localizedDescription(), error->localizedDescription());
  EXPECT_FALSE(desktopPointsAtUs());
}

TEST_F(TunnelManagerLocalProxyTest, AStopWhileStartingEndsDisconnectedWithTheDesktopUntouched) {
  start();
  manager().stopCapture();
  ASSERT_TRUE(waitFor(Status::disconnected));
  // Whatever the server still reports from the cancelled run must change nothing.
  executor->runUntil([] { return false; }, 200ms);
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::disconnecting, Status::disconnected}));
  EXPECT_FALSE(desktopPointsAtUs());
  EXPECT_FALSE(manager().proxy().isRunning());
  EXPECT_FALSE(acceptsConnections(port));
}

TEST_F(TunnelManagerLocalProxyTest, ARestartWhileRunningEndsConnectedOnTheSamePort) {
  start();
  ASSERT_TRUE(waitFor(Status::connected));
  manager().stopCapture();
  start();
  ASSERT_TRUE(waitFor(Status::connected));
  executor->runUntil([] { return false; }, 100ms);
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::connected, Status::disconnecting,
                                       Status::connecting, Status::connected}));
  EXPECT_TRUE(manager().proxy().isRunning());
  EXPECT_TRUE(acceptsConnections(port));
  EXPECT_TRUE(desktopPointsAtUs());
}

TEST_F(TunnelManagerLocalProxyTest, ClearingWhileStartingEmptiesTheFileTheNewWriterWritesTo) {
  ASSERT_TRUE(openApplicationDataFolder());
  const auto file = applicationDataFolderPath() / "capture-events.jsonl";
  std::ofstream(file) << "{\"captureType\":\"old\"}\n";
  start();
  std::vector<std::optional<TunnelError>> cleared;
  manager().clearCapture([&](std::optional<TunnelError> error) { cleared.push_back(std::move(error)); });
  ASSERT_TRUE(waitFor(Status::connected));
  ASSERT_TRUE(executor->runUntil([&] { return !cleared.empty(); }, 5s));
  EXPECT_FALSE(cleared[0]);

  ASSERT_TRUE(std::filesystem::exists(file));
  const auto open = openCaptureFiles();
  ASSERT_FALSE(open.empty()) << "the running writer holds the capture file";
  for (const auto& target : open) EXPECT_EQ(target, file.string());
  std::ifstream in(file);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.find("old"), std::string::npos);
}

TEST_F(TunnelManagerLocalProxyTest, ClearingARunningCaptureEmptiesTheFileInPlace) {
  start();
  ASSERT_TRUE(waitFor(Status::connected));
  bool flushed = false;
  manager().flushCapture([&] { flushed = true; });
  ASSERT_TRUE(executor->runUntil([&] { return flushed; }, 5s));
  const auto file = applicationDataFolderPath() / "capture-events.jsonl";
  EXPECT_GT(std::filesystem::file_size(file), 0u) << "the run's summary record";

  std::vector<std::optional<TunnelError>> cleared;
  manager().clearCapture([&](std::optional<TunnelError> error) { cleared.push_back(std::move(error)); });
  ASSERT_TRUE(executor->runUntil([&] { return !cleared.empty(); }, 5s));
  EXPECT_FALSE(cleared[0]);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_EQ(openCaptureFiles(), std::vector<std::string>{file.string()});
}

TEST_F(TunnelManagerLocalProxyTest, InterceptionOnPreparesTheRootCertificateBeforeListening) {
  std::string reason;
  const auto keyring = testing::PrivateSecretService::start(&reason);
  if (!keyring) GTEST_SKIP() << "No Secret Service for this test: " << reason;
  {
    // A manager of its own, so its server thread (and OpenSSL's state on it) ends with the test.
    TunnelManager own(executor, std::make_unique<TunnelLocalProxyServer>());
    own.startCapture(true, [this](std::optional<TunnelError> error) { results.push_back(std::move(error)); });
    ASSERT_TRUE(executor->runUntil([&] { return own.status() == Status::connected; }, 10s));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]) << results[0]->localizedDescription();
    EXPECT_TRUE(std::filesystem::exists(applicationDataFolderPath() / "Nimbra-Root-CA.crt"));
    EXPECT_TRUE(desktopPointsAtUs());
    bool done = false;
    own.shutdown([&] { done = true; });
    ASSERT_TRUE(executor->runUntil([&] { return done; }, 5s));
    EXPECT_FALSE(desktopPointsAtUs());
  }
  nb_tls_mitm_forget_ca();
}

TEST_F(TunnelManagerLocalProxyTest, InterceptionWithoutASecretStoreFailsTheStartAndLeavesTheDesktopAlone) {
  const testing::UnreachableSecretService noSecretService;
  manager().startCapture(true, [this](std::optional<TunnelError> error) { results.push_back(std::move(error)); });
  ASSERT_TRUE(executor->runUntil([&] { return !results.empty(); }, 10s));
  EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::disconnected}));
  ASSERT_TRUE(results[0]);
  const auto* error = results[0]->passedOnError<ProxyError>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ProxyError::Kind::certificatePreparationFailed);
  EXPECT_FALSE(desktopPointsAtUs());
  EXPECT_FALSE(acceptsConnections(port));
}

}  // namespace
}  // namespace nimbra
