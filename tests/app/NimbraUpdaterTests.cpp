#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/NimbraUpdater.h"
#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "app/updater/Appcast.h"
#include "app/updater/DirectDownloadEdition.h"
#include "platform/Base64.h"
#include "platform/UserDefaults.h"
#include "tests/support/LoopbackHttpsFileServer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UpdateSigningKey.h"

namespace nimbra {
namespace {

using testing::LoopbackHttpsFileServer;
using testing::TemporaryFolder;
using namespace std::chrono_literals;

constexpr int kWaitMilliseconds = 15'000;

using SigningKey = testing::UpdateSigningKey;

std::string appcast(const std::string& version, const std::string& url, std::size_t length, const std::string& signature) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:nimbra=\"" + std::string(kAppcastNamespace) +
         "\"><channel><item><title>Nimbra Zorve " + version + "</title><enclosure url=\"" + url + "\" length=\"" +
         std::to_string(length) + "\" type=\"application/octet-stream\" nimbra:version=\"" + version +
         "\" nimbra:edSignature=\"" + signature + "\"/></item></channel></rss>";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

std::size_t entriesIn(const std::filesystem::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

struct FakeUserDriver final : UpdateUserDriver {
  Choice choice = Choice::installAndRelaunch;
  std::vector<UpdateOffer> offers;
  std::vector<QString> errors;
  int upToDate = 0;
  int progressReports = 0;

  void showUpdateFound(const UpdateOffer& offer, std::function<void(Choice)> reply) override {
    offers.push_back(offer);
    reply(choice);
  }
  void showUpToDate(const QString&) override { ++upToDate; }
  void showDownloadProgress(std::int64_t, std::int64_t) override { ++progressReports; }
  void showUpdateError(const QString& message) override { errors.push_back(message); }
  void dismissProgress() override {}
};

// Stands in for the window shell's quit path: it shuts capture down, then lets the updater install.
struct FakeQuitPath final : UpdateQuitPath {
  NimbraUpdater* updater = nullptr;
  std::filesystem::path program;
  std::vector<std::string> steps;
  std::string programAtShutdown;
  bool finished = false;

  void quitToInstallUpdate() override {
    steps.push_back("shutdown");
    programAtShutdown = readFile(program);
    updater->installPendingUpdate([this] {
      steps.push_back("installed");
      finished = true;
    });
  }
};

class NimbraUpdaterTest : public ::testing::Test {
 protected:
  NimbraUpdaterTest() : defaults_(folder_ / "defaults.json"), server_(folder_.path()) {
    std::filesystem::create_directories(folder_ / "bin");
    std::ofstream(program()) << kOldProgram;
    std::filesystem::permissions(program(), std::filesystem::perms(0755));
    ::setenv("SSL_CERT_FILE", server_.certificateAuthorityFile().c_str(), 1);
  }
  ~NimbraUpdaterTest() override { ::unsetenv("SSL_CERT_FILE"); }

  static constexpr const char* kOldProgram = "#!old program\n";

  std::filesystem::path program() const { return folder_ / "bin" / "nimbra-zorve"; }
  std::filesystem::path downloads() const { return folder_ / "data" / "Updates"; }

  NimbraUpdater::Environment environment(const std::string& feed, const std::string& publicKey) {
    NimbraUpdater::Environment environment;
    environment.feedAddress = feed;
    environment.publicKeyBase64 = publicKey;
    environment.currentVersion = "0.1.0";
    environment.isDirectDownloadEdition = [this] { return directDownload_; };
    environment.defaults = &defaults_;
    environment.downloadFolder = downloads();
    environment.programPath = program();
    environment.scheduler = &scheduler_;
    environment.relaunch = [this](const std::filesystem::path& started) { relaunched_.push_back(started); };
    return environment;
  }

  // A configured updater wired to the fake dialogs and quit path, its mirrors settled.
  std::unique_ptr<NimbraUpdater> makeUpdater(const std::string& feed, const std::string& publicKey) {
    auto updater = std::make_unique<NimbraUpdater>(environment(feed, publicKey));
    updater->setUserDriver(&driver_);
    quitPath_.updater = updater.get();
    quitPath_.program = program();
    updater->setQuitPath(&quitPath_);
    updater->configure();
    QCoreApplication::processEvents();
    return updater;
  }

  // Publishes version 0.2.0 whose feed item names `served` bytes, signed by `signer` over `signed`.
  void publish(const std::string& served, const std::string& signedBytes, const SigningKey& signer,
               const std::string& archiveUrl = {}) {
    server_.serve("/nimbra-zorve-0.2.0", served);
    server_.serve("/appcast.xml", appcast("0.2.0", archiveUrl.empty() ? server_.url("/nimbra-zorve-0.2.0") : archiveUrl,
                                          signedBytes.size(), signer.signatureBase64(signedBytes)));
  }

  bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWaitMilliseconds); }

  void expectNothingInstalled() {
    EXPECT_EQ(readFile(program()), kOldProgram);
    EXPECT_TRUE(quitPath_.steps.empty());
    EXPECT_EQ(entriesIn(downloads()), 0u);
    EXPECT_TRUE(relaunched_.empty());
  }

  TemporaryFolder folder_;
  UserDefaults defaults_;
  ManualScheduler scheduler_;
  LoopbackHttpsFileServer server_;
  SigningKey key_;
  FakeUserDriver driver_;
  FakeQuitPath quitPath_;
  bool directDownload_ = true;
  std::vector<std::filesystem::path> relaunched_;
};

TEST_F(NimbraUpdaterTest, StaysUnconfiguredWithoutAUsableFeedAddressOrKey) {
  const std::string key = key_.publicKeyBase64();
  const std::string feed = server_.url("/appcast.xml");
  const std::string port = std::to_string(server_.port());
  const struct {
    const char* why;
    std::string feed;
    std::string key;
    bool directDownload;
  } cases[] = {
      {"store edition", feed, key, false},
      {"no build settings", "", "", true},
      {"plain http feed", "http://localhost:" + port + "/appcast.xml", key, true},
      {"scheme not written in lower case", "HTTPS://localhost:" + port + "/appcast.xml", key, true},
      {"user name in the feed", "https://me@localhost:" + port + "/appcast.xml", key, true},
      {"user and password in the feed", "https://me:secret@localhost:" + port + "/appcast.xml", key, true},
      {"empty user in the feed", "https://@localhost:" + port + "/appcast.xml", key, true},
      {"no host", "https:///appcast.xml", key, true},
      {"not an address", "https://local host/appcast.xml", key, true},
      {"no key", feed, "", true},
      {"31-byte key", feed, base64Encode(std::string(31, 'k')), true},
      {"33-byte key", feed, base64Encode(std::string(33, 'k')), true},
      {"key with a line break", feed, key.substr(0, 20) + "\n" + key.substr(20), true},
      {"key outside the alphabet", feed, key.substr(0, 42) + "-_", true},
  };
  for (const auto& c : cases) {
    directDownload_ = c.directDownload;
    auto updater = makeUpdater(c.feed, c.key);
    EXPECT_FALSE(updater->isConfigured()) << c.why;
    EXPECT_EQ(updater->controller(), nullptr) << c.why;
    EXPECT_FALSE(updater->canCheckForUpdates()) << c.why;
    EXPECT_FALSE(updater->validateMenuItem(nullptr)) << c.why;
    updater->checkForUpdates();
    scheduler_.advance(48h);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(server_.requestCount("/appcast.xml"), 0u);
  EXPECT_TRUE(driver_.offers.empty() && driver_.errors.empty() && driver_.upToDate == 0);

  // A start that cannot prepare its download folder leaves it unconfigured too.
  directDownload_ = true;
  auto environmentWithoutFolder = environment(feed, key);
  environmentWithoutFolder.downloadFolder = program() / "Updates";  // below a file
  NimbraUpdater failedStart(environmentWithoutFolder);
  failedStart.configure();
  QCoreApplication::processEvents();
  EXPECT_FALSE(failedStart.isConfigured());
  EXPECT_EQ(failedStart.controller(), nullptr);
  EXPECT_FALSE(failedStart.canCheckForUpdates());

  // Nothing waits at the quit of an unconfigured updater.
  auto updater = makeUpdater("", "");
  bool done = false;
  updater->installPendingUpdate([&] { done = true; });
  EXPECT_TRUE(waitFor([&] { return done; }));
  updater->relaunchIfRequested();
  expectNothingInstalled();
}

TEST_F(NimbraUpdaterTest, MirrorsFollowTheControllerOneTurnLaterAndConfigureRunsOnce) {
  auto updater = std::make_unique<NimbraUpdater>(environment(server_.url("/appcast.xml"), key_.publicKeyBase64()));
  updater->configure();
  EXPECT_TRUE(updater->isConfigured());
  ASSERT_NE(updater->controller(), nullptr);
  EXPECT_FALSE(updater->validateMenuItem(nullptr)) << "the updater has not reported yet";
  QCoreApplication::processEvents();
  EXPECT_TRUE(updater->canCheckForUpdates());
  EXPECT_TRUE(updater->validateMenuItem(nullptr));
  EXPECT_TRUE(updater->automaticallyChecks());
  EXPECT_FALSE(updater->automaticallyInstalls());
  EXPECT_EQ(std::filesystem::status(downloads()).permissions(), std::filesystem::perms(0700));

  UpdateController* controller = updater->controller();
  updater->configure();
  EXPECT_EQ(updater->controller(), controller);

  int changes = 0;
  QObject::connect(updater.get(), &NimbraUpdater::changed, [&] { ++changes; });
  controller->setAutomaticallyChecksForUpdates(false);
  controller->setAutomaticallyDownloadsUpdates(true);
  EXPECT_TRUE(updater->automaticallyChecks()) << "mirrors are written on the main loop";
  QCoreApplication::processEvents();
  EXPECT_FALSE(updater->automaticallyChecks());
  EXPECT_TRUE(updater->automaticallyInstalls());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(defaults_.boolValue(UpdateController::kAutomaticallyChecksKey), false);
  EXPECT_EQ(defaults_.boolValue(UpdateController::kAutomaticallyDownloadsKey), true);

  // Kept across launches.
  auto next = std::make_unique<NimbraUpdater>(environment(server_.url("/appcast.xml"), key_.publicKeyBase64()));
  next->configure();
  QCoreApplication::processEvents();
  EXPECT_FALSE(next->automaticallyChecks());
  EXPECT_TRUE(next->automaticallyInstalls());
}

TEST_F(NimbraUpdaterTest, SignedArchiveIsInstalledThroughTheQuitPathAfterCaptureShutdown) {
  const std::string archive = "#!new program\n" + std::string(300'000, 'x');
  publish(archive, archive, key_);
  auto updater = makeUpdater(server_.url("/appcast.xml"), key_.publicKeyBase64());
  // The quit path sees the verified download waiting, private to the user.
  std::filesystem::perms folderMode{};
  mode_t fileMode = 0;
  quitPath_.program = program();
  struct Observing final : UpdateQuitPath {
    FakeQuitPath* inner;
    std::function<void()> observe;
    void quitToInstallUpdate() override {
      observe();
      inner->quitToInstallUpdate();
    }
  } observing;
  observing.inner = &quitPath_;
  observing.observe = [&] {
    folderMode = std::filesystem::status(downloads()).permissions();
    fileMode = modeOf(downloads() / "nimbra-zorve-0.2.0.update");
  };
  updater->setQuitPath(&observing);

  updater->checkForUpdates();
  EXPECT_FALSE(updater->canCheckForUpdates() && updater->controller()->canCheckForUpdates()) << "a check is running";
  ASSERT_TRUE(waitFor([&] { return quitPath_.finished; })) << (driver_.errors.empty() ? "" : driver_.errors.front().toStdString());

  ASSERT_EQ(driver_.offers.size(), 1u);
  EXPECT_EQ(driver_.offers[0].version, "0.2.0");
  EXPECT_EQ(driver_.offers[0].archiveBytes, static_cast<std::int64_t>(archive.size()));
  EXPECT_GT(driver_.progressReports, 0);
  EXPECT_TRUE(driver_.errors.empty());
  EXPECT_EQ(folderMode, std::filesystem::perms(0700));
  EXPECT_EQ(fileMode, 0600u);
  EXPECT_EQ(quitPath_.steps, (std::vector<std::string>{"shutdown", "installed"}));
  EXPECT_EQ(quitPath_.programAtShutdown, kOldProgram) << "nothing is installed before capture is shut down";
  EXPECT_EQ(readFile(program()), archive);
  EXPECT_EQ(modeOf(program()), 0755u);
  EXPECT_EQ(entriesIn(downloads()), 0u) << "the download is removed once installed";
  EXPECT_EQ(entriesIn(folder_ / "bin"), 1u) << "no temporary file is left beside the program";

  updater->relaunchIfRequested();
  EXPECT_EQ(relaunched_, std::vector<std::filesystem::path>{program()});
}

TEST_F(NimbraUpdaterTest, RefusedUpdatesInstallNothing) {
  const std::string archive = "#!new program\n" + std::string(50'000, 'y');
  std::string tampered = archive;
  tampered[tampered.size() / 2] ^= 0x01;
  const SigningKey otherKey;
  const struct {
    const char* why;
    std::function<void()> publish;
    QString message;
    bool archiveFetched;
  } cases[] = {
      {"tampered archive", [&] { publish(tampered, archive, key_); },
       qt::localized("更新文件的签名无效，下载的内容已丢弃。"), true},
      {"signed with another key", [&] { publish(archive, archive, otherKey); },
       qt::localized("更新文件的签名无效，下载的内容已丢弃。"), true},
      {"shorter than the feed says", [&] { publish(archive.substr(1), archive, key_); },
       qt::localized("下载的更新文件大小与更新清单不符。"), true},
      {"plain http link", [&] { publish(archive, archive, key_, "http://localhost:" + std::to_string(server_.port()) + "/nimbra-zorve-0.2.0"); },
       qt::localized("更新清单中的下载地址不是有效的 HTTPS 地址。"), false},
      {"redirect to plain http", [&] {
         publish(archive, archive, key_, server_.url("/moved"));
         server_.redirect("/moved", "http://localhost:" + std::to_string(server_.port()) + "/nimbra-zorve-0.2.0");
       },
       qt::localized("只允许通过 HTTPS 获取更新。"), false},
      {"not a feed", [&] { server_.serve("/appcast.xml", "<html>maintenance</html>"); },
       qt::localized("更新清单无法读取。"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.publish();
    driver_.errors.clear();
    const std::size_t fetchedBefore = server_.requestCount("/nimbra-zorve-0.2.0");
    auto updater = makeUpdater(server_.url("/appcast.xml"), key_.publicKeyBase64());
    updater->checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return !driver_.errors.empty(); }));
    EXPECT_EQ(driver_.errors.front(), c.message);
    EXPECT_EQ(server_.requestCount("/nimbra-zorve-0.2.0") > fetchedBefore, c.archiveFetched);
    QCoreApplication::processEvents();
    EXPECT_TRUE(updater->canCheckForUpdates()) << "a failed check can be repeated";
    bool done = false;
    updater->installPendingUpdate([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    updater->relaunchIfRequested();
    expectNothingInstalled();
  }
}

TEST_F(NimbraUpdaterTest, ServerTrustedOnlyThroughTheCertificateFileIsRefusedWithoutIt) {
  const std::string archive = "#!new program\n";
  publish(archive, archive, key_);
  ::unsetenv("SSL_CERT_FILE");
  auto updater = makeUpdater(server_.url("/appcast.xml"), key_.publicKeyBase64());
  updater->checkForUpdates();
  ASSERT_TRUE(waitFor([&] { return !driver_.errors.empty(); }));
  EXPECT_EQ(driver_.errors.front(), qt::localized("更新服务器的证书不受信任。"));
  EXPECT_EQ(server_.requestCount("/appcast.xml"), 0u) << "no request is sent to an untrusted server";
  expectNothingInstalled();
}

TEST_F(NimbraUpdaterTest, UserCheckReportsUpToDateAndLaterDownloadsNothing) {
  server_.serve("/appcast.xml", appcast("0.1.0", server_.url("/same"), 10, base64Encode(std::string(64, 's'))));
  auto updater = makeUpdater(server_.url("/appcast.xml"), key_.publicKeyBase64());
  updater->checkForUpdates();
  ASSERT_TRUE(waitFor([&] { return driver_.upToDate == 1; }));
  EXPECT_TRUE(driver_.offers.empty());

  const std::string archive = "#!new program\n";
  publish(archive, archive, key_);
  driver_.choice = UpdateUserDriver::Choice::later;
  QCoreApplication::processEvents();
  updater->checkForUpdates();
  ASSERT_TRUE(waitFor([&] { return driver_.offers.size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(updater->canCheckForUpdates());
  EXPECT_EQ(server_.requestCount("/nimbra-zorve-0.2.0"), 0u);
  expectNothingInstalled();
}

TEST_F(NimbraUpdaterTest, ScheduledCheckWithAutomaticInstallsDownloadsSilentlyAndInstallsAtQuitWithoutRelaunch) {
  const std::string archive = "#!new program, installed at quit\n";
  publish(archive, archive, key_);
  defaults_.set(UpdateController::kAutomaticallyDownloadsKey, true);
  auto updater = makeUpdater(server_.url("/appcast.xml"), key_.publicKeyBase64());

  scheduler_.advance(UpdateController::kFirstCheckDelay - 1s);
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.requestCount("/appcast.xml"), 0u);
  scheduler_.advance(1s);
  ASSERT_TRUE(waitFor([&] { return updater->controller()->pendingUpdate().has_value(); }));
  EXPECT_TRUE(driver_.offers.empty() && driver_.errors.empty()) << "an automatic download asks nothing";
  EXPECT_TRUE(quitPath_.steps.empty()) << "it waits for the user's own quit";
  EXPECT_EQ(readFile(program()), kOldProgram);

  // The next check is a day later.
  scheduler_.advance(UpdateController::kCheckInterval - 1s);
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.requestCount("/appcast.xml"), 1u);

  bool done = false;
  updater->installPendingUpdate([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(readFile(program()), archive);
  updater->relaunchIfRequested();
  EXPECT_TRUE(relaunched_.empty()) << "a quit the user chose does not come back";
}

TEST_F(NimbraUpdaterTest, AutomaticChecksWaitForTheIntervalSinceTheLastCheckAndStopWhenSwitchedOff) {
  server_.serve("/appcast.xml", appcast("0.1.0", server_.url("/same"), 10, base64Encode(std::string(64, 's'))));
  defaults_.set(UpdateController::kLastCheckTimeKey, scheduler_.nowSeconds() - 3600.0);
  auto updater = makeUpdater(server_.url("/appcast.xml"), key_.publicKeyBase64());
  scheduler_.advance(UpdateController::kCheckInterval - 1h - 1s);
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.requestCount("/appcast.xml"), 0u);
  scheduler_.advance(1s);
  ASSERT_TRUE(waitFor([&] { return server_.requestCount("/appcast.xml") == 1; }));
  EXPECT_EQ(driver_.upToDate, 0) << "a scheduled check is silent";

  ASSERT_TRUE(waitFor([&] { return updater->controller()->canCheckForUpdates(); }));
  updater->controller()->setAutomaticallyChecksForUpdates(false);
  scheduler_.advance(3 * UpdateController::kCheckInterval);
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.requestCount("/appcast.xml"), 1u);
}

TEST(DirectDownloadEdition, StoreReceiptOrSandboxMarksTheStoreEdition) {
  TemporaryFolder folder;
  std::filesystem::create_directories(folder / "share" / "nimbra-zorve");
  std::ofstream(folder / "share" / "nimbra-zorve" / "receipt") << "";
  std::ofstream(folder / "sandbox-receipt") << "";
  const struct {
    const char* why;
    std::filesystem::path receipt;
    bool sandboxed;
    bool directDownload;
  } cases[] = {
      {"receipt file present", folder / "share" / "nimbra-zorve" / "receipt", false, false},
      {"receipt location without a file", folder / "missing" / "receipt", false, true},
      {"file under another name", folder / "sandbox-receipt", false, true},
      {"sandboxed without receipt", folder / "missing" / "receipt", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDirectDownloadEdition(c.receipt, c.sandboxed), c.directDownload) << c.why;
  EXPECT_EQ(storeReceiptPath(folder / "bin" / "nimbra-zorve"), folder / "share" / "nimbra-zorve" / "receipt");

  // The process's own test reads the environment markers, the empty value included.
  ASSERT_TRUE(NimbraUpdater::isDirectDownloadEdition());
  for (const char* marker : {"APP_SANDBOX_CONTAINER_ID", "FLATPAK_ID"}) {
    ::setenv(marker, "", 1);
    EXPECT_FALSE(NimbraUpdater::isDirectDownloadEdition()) << marker;
    ::unsetenv(marker);
  }
}

}  // namespace
}  // namespace nimbra
