#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/NimbraAppModel.h"
#include "app/RetainedCaptureStatistics.h"
#include "engine/CaptureFileError.h"
#include "engine/PathRefusalText.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "localization/Localization.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/UserDefaults.h"
#include "tests/support/CaptureFileLines.h"
#include "tests/support/CurlCommand.h"
#include "tests/support/LoopbackOrigin.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/LiveCaptureModel.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using namespace std::chrono_literals;

// The model over the real engine, reader and clock: capture starts on a free loopback port,
// curl sends a request through the proxy to an origin of the test, and the model shows it.
TEST(NimbraAppModelEndToEnd, CurlThroughTheProxyShowsUpAsASessionAndStoppingRestoresTheDesktop) {
  if (!test::useInMemoryDesktopProxySettings()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
  GnomeSystemProxyBackend gnome;
  const DesktopProxySettings usersOwn{DesktopProxyMode::manual, {"proxy.example", 3128}, {"proxy.example", 3128},
                                      {"localhost"}};
  ASSERT_TRUE(gnome.write(usersOwn));

  test::LiveCaptureModel live;
  const auto port = live.port();
  ASSERT_NE(port, 0);
  testing::LoopbackOrigin origin([](const testing::LoopbackOrigin::Request&) {
    return testing::LoopbackOrigin::Reply{testing::LoopbackOrigin::okResponse("hello from the origin")};
  });

  NimbraAppModel& model = live.makeModel();
  model.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 2000));

  model.toggleCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::connected; }, 5000))
      << model.alertMessage().value_or("no message").toStdString();
  EXPECT_TRUE(model.isHTTPProxyActive() && model.isHTTPSProxyActive()) << "the desktop proxy points at us";

  const std::string target = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
  const auto outcome = testing::runCurl({"--silent", "--show-error", "--noproxy", "", "--proxy",
                                         "http://127.0.0.1:" + std::to_string(port), target});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, "hello from the origin");

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& session : model.sessions()) {
          if (session.port == origin.port() && session.downloadBytes > 0) return true;
        }
        return false;
      },
      2000))
      << "the session appears within two seconds";
  EXPECT_LE(std::chrono::steady_clock::now() - sent, 2s);
  const auto& session = model.sessions().front();
  EXPECT_EQ(session.host, "127.0.0.1");
  EXPECT_GT(session.uploadBytes, 0);
  EXPECT_GE(session.downloadBytes, static_cast<std::int64_t>(testing::LoopbackOrigin::okResponse("hello from the origin").size()));
  EXPECT_EQ(model.selectedSessionID(), session.id);
  EXPECT_EQ(model.retainedCaptureStatistics().connectionIDs.count(session.id), 1u);

  model.toggleCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 5000));
  EXPECT_FALSE(model.isHTTPProxyActive() || model.isHTTPSProxyActive());
  EXPECT_EQ(gnome.read(), usersOwn) << "the user's own proxy settings are back";
}

// The data folder kept on a larger disk through a link of the user's own: capture starts, the
// capture goes into the folder the link leads to, made private, and the link stays.
TEST(NimbraAppModelEndToEnd, ALinkedDataFolderTakesTheCapture) {
  if (!test::useInMemoryDesktopProxySettings()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
  const auto folder = applicationDataFolderPath();
  testing::TemporaryFolder largerDisk;
  const auto real = largerDisk / "nimbra-zorve";
  std::filesystem::create_directory(real);
  std::filesystem::permissions(real, static_cast<std::filesystem::perms>(0755));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder.parent_path());
  std::filesystem::create_directory_symlink(real, folder);
  // The next test finds the folder as every test does, however this one ends.
  struct FolderBack {
    std::filesystem::path folder;
    ~FolderBack() {
      std::error_code ignored;
      std::filesystem::remove(folder, ignored);
      std::filesystem::create_directories(folder, ignored);
    }
  } folderBack{folder};
  {
    test::LiveCaptureModel live;
    ASSERT_NE(live.port(), 0);
    testing::LoopbackOrigin origin([](const testing::LoopbackOrigin::Request&) {
      return testing::LoopbackOrigin::Reply{testing::LoopbackOrigin::okResponse("kept on the larger disk")};
    });
    NimbraAppModel& model = live.makeModel();
    model.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 2000));
    model.toggleCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::connected; }, 5000))
        << model.alertMessage().value_or("no message").toStdString();
    const auto outcome = testing::runCurl({"--silent", "--show-error", "--noproxy", "", "--proxy",
                                           "http://127.0.0.1:" + std::to_string(live.port()),
                                           "http://127.0.0.1:" + std::to_string(origin.port()) + "/"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.sessions().empty(); }, 5000)) << "the capture is read back";
    model.toggleCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 5000));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder)) << "the link stays";
  struct stat info {};
  ASSERT_EQ(::stat((real / "capture-events.jsonl").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// The capture file deleted while traffic flows: the writer begins it again at its path, the
// window says so once, and its counts follow the new file, which holds every event from then on.
TEST(NimbraAppModelEndToEnd, ACaptureFileDeletedWhileCapturingIsBegunAgainToldOnceAndCounted) {
  if (!test::useInMemoryDesktopProxySettings()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
  ASSERT_TRUE(openApplicationDataFolder());
  const auto file = applicationDataFolderPath() / "capture-events.jsonl";
  std::filesystem::remove(file);
  test::LiveCaptureModel live;
  ASSERT_NE(live.port(), 0);
  testing::LoopbackOrigin origin([](const testing::LoopbackOrigin::Request&) {
    return testing::LoopbackOrigin::Reply{testing::LoopbackOrigin::okResponse("still captured")};
  });
  NimbraAppModel& model = live.makeModel();
  model.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 2000));
  model.toggleCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::connected; }, 5000))
      << model.alertMessage().value_or("no message").toStdString();
  const auto request = [&] {
    const auto outcome = testing::runCurl({"--silent", "--show-error", "--noproxy", "", "--proxy",
                                           "http://127.0.0.1:" + std::to_string(live.port()),
                                           "http://127.0.0.1:" + std::to_string(origin.port()) + "/"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
  };
  // The connections and events of the file as it is now.
  const auto inFile = [&] {
    RetainedCaptureStatistics counted;
    for (const auto& record : testing::captureFileRecords(file)) {
      if (!record.is_object() || !record.contains("connectionID")) continue;
      counted.connectionIDs.insert(record["connectionID"].get<std::string>());
      ++counted.eventCount;
    }
    return counted;
  };
  const auto countsFollowTheFile = [&] {
    const auto counted = inFile();
    const auto& shown = model.retainedCaptureStatistics();
    return shown.connectionIDs == counted.connectionIDs && shown.eventCount == counted.eventCount;
  };
  request();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.retainedCaptureStatistics().connectionIDs.size() == 1; }, 5000));
  const auto removed = inFile();
  ASSERT_EQ(removed.connectionIDs.size(), 1u);
  ASSERT_FALSE(model.alertMessage());

  std::filesystem::remove(file);
  request();
  request();
  const auto told = localizedFormat("抓包文件“%@”在抓包期间被删除或替换。已在原位置新建抓包文件继续记录，统计也改为按新文件计算。",
                                    PathRefusalText::displayedPath(file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return inFile().connectionIDs.size() == 2 && countsFollowTheFile(); }, 5000))
      << "the new file holds both connections after the removal, and the counts are the new file's";
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.alertMessage().has_value(); }, 2000));
  EXPECT_EQ(model.alertMessage()->toStdString(), told);
  EXPECT_EQ(testing::captureFileRecords(file).front()["captureType"], "capture-summary") << "begun as a new file";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Told once: the dismissed notice does not come back with the passes that follow.
  model.setAlertMessage(std::nullopt);
  request();
  ASSERT_TRUE(QTest::qWaitFor([&] { return inFile().connectionIDs.size() == 3 && countsFollowTheFile(); }, 5000));
  EXPECT_FALSE(model.alertMessage());

  model.toggleCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 5000));
  EXPECT_EQ(inFile().connectionIDs.size(), 3u) << "nothing after the removal is lost at the stop";
  EXPECT_EQ(inFile().connectionIDs.count(*removed.connectionIDs.begin()), 0u);
  std::filesystem::remove(file);
}

// A named pipe in the capture file's place: the start ends at once, and the notice says why in the
// interface language rather than with a bare system error.
TEST(NimbraAppModelEndToEnd, ANamedPipeAtTheCaptureFilesPathEndsTheStartPromptlyWithItsOwnNotice) {
  if (!test::useInMemoryDesktopProxySettings()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
  ASSERT_TRUE(openApplicationDataFolder());
  const auto file = applicationDataFolderPath() / "capture-events.jsonl";
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

  test::LiveCaptureModel live;
  ASSERT_NE(live.port(), 0);
  NimbraAppModel& model = live.makeModel();
  model.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 2000));
  // The reader finds it first and says it cannot read the file, then the notice is dismissed.
  const auto unreadable = localizedFormat("无法读取抓包文件“%@”：它的位置上不是普通文件（例如命名管道、文件夹或链接）。",
                                          PathRefusalText::displayedPath(file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.alertMessage().has_value(); }, 5000));
  EXPECT_EQ(model.alertMessage()->toStdString(), unreadable);
  model.setAlertMessage(std::nullopt);

  const auto pressed = std::chrono::steady_clock::now();
  model.toggleCapture();
  const bool told = QTest::qWaitFor([&] { return model.alertMessage().has_value(); }, 5000);
  if (!told) FileDescriptor reader(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // frees a stuck open
  ASSERT_TRUE(told) << "the start neither failed nor finished";
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s);
  EXPECT_EQ(model.alertMessage()->toStdString(), std::error_code(CaptureFileError::notRegularFile).message());
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 2000));
  EXPECT_FALSE(model.isHTTPProxyActive() || model.isHTTPSProxyActive());
  EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::fifo) << "left as it was";
  std::filesystem::remove(file);
}

// A file laid out by hand, without the program's own bookkeeping of the desktop proxy, met by a
// run that changes nothing: the window starts (the desktop proxy is found not pointing here) and
// quits (it is handed back), and the file is left byte for byte, the same file, not touched. The
// same when the file could not be read at the start and was mended while the window ran.
TEST(NimbraAppModelEndToEnd, ARunThatChangesNothingLeavesAHandLaidSettingsFileAsItWas) {
  if (!test::useInMemoryDesktopProxySettings()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
  const struct {
    const char* what;
    bool unreadableAtStart;  // 0000 until the window runs, as an ordinary user (root reads it)
  } cases[] = {{"read at the start", false}, {"mended while the window runs", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LiveCaptureModel live;
    ASSERT_NE(live.port(), 0);
    const auto settings = UserDefaults::standard().filePath();
    // A byte-order mark, CR LF line ends, four-space indentation, keys in no order, an escape; the
    // consent and the port, but neither of the desktop proxy's flags.
    const std::string handLaid = "\xEF\xBB\xBF{\r\n    \"my.notes\": \"caf\\u00e9\",\r\n"
                                 "    \"Nimbra.legalConsent.acceptedVersion\": \"v1\",\r\n"
                                 "    \"Nimbra.localProxyPort\": " + std::to_string(live.port()) + "\r\n}\r\n";
    std::filesystem::remove(settings);
    std::ofstream(settings, std::ios::binary) << handLaid;
    std::filesystem::permissions(settings, c.unreadableAtStart ? std::filesystem::perms::none
                                                               : static_cast<std::filesystem::perms>(0644));
    struct stat before {};
    ASSERT_EQ(::stat(settings.c_str(), &before), 0);
    {
      std::optional<testing::AsOrdinaryUser> user;
      if (c.unreadableAtStart) user.emplace(std::vector<std::filesystem::path>{settings.parent_path()}, std::vector<std::filesystem::path>{});
      UserDefaults::standard().reload();  // the program starts
      EXPECT_EQ(UserDefaults::standard().unreadableFile().has_value(), c.unreadableAtStart);
      NimbraAppModel& model = live.makeModel();
      model.start();
      ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 2000));
      if (c.unreadableAtStart) std::filesystem::permissions(settings, static_cast<std::filesystem::perms>(0644));
      bool shutDown = false;
      model.shutDownCapture([&] { shutDown = true; });
      ASSERT_TRUE(QTest::qWaitFor([&] { return shutDown; }, 5000));
      live.destroyModel();  // quit
      UserDefaults::standard().flush();
    }
    struct stat after {};
    ASSERT_EQ(::stat(settings.c_str(), &after), 0);
    std::ifstream in(settings, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), handLaid) << "byte for byte";
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "not touched";
    std::filesystem::remove(settings);
    UserDefaults::standard().reload();
  }
}

}  // namespace
}  // namespace nimbra
