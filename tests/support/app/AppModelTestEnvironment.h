#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/NimbraAppModel.h"
#include "app/Scheduler.h"
#include "engine/TunnelManager.h"
#include "platform/ManualExecutor.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/FakeCaptureFileReader.h"
#include "tests/support/app/FakeCaptureTunnel.h"
#include "tests/support/app/FakeCertificateServices.h"
#include "tests/support/app/FakeDesktop.h"

namespace nimbra::test {

// Everything a model needs, faked: a hand-pumped main thread, a clock that moves when told, the
// capture engine, the reader, the certificate services and the desktop. The data folder and the
// statistics file are real, in a temporary folder. Construction empties the standard settings
// store so each test starts from nothing stored.
//
//   AppModelTestEnvironment environment;
//   auto model = environment.makeModel();
//   model->start();
//   environment.pump();
struct AppModelTestEnvironment {
  AppModelTestEnvironment();
  ~AppModelTestEnvironment();

  NimbraAppModel::Dependencies dependencies();
  std::unique_ptr<NimbraAppModel> makeModel();

  // Runs what was posted to the main thread (and what that posts in turn).
  std::size_t pump() { return mainThread->runPending(); }
  // Pumps until `done()` or the timeout, for work that finishes on another thread.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return mainThread->runUntil(done, timeout);
  }
  // Moves the clock, running the delays that fall due, then pumps.
  void advance(std::chrono::milliseconds step) {
    scheduler->advance(step);
    pump();
  }

  std::filesystem::path captureFile() const { return dataFolder.path() / TunnelManager::kCaptureFileName; }

  // Removes every stored setting of the standard store (the file and the values in memory).
  static void resetStandardSettings();

  testing::TemporaryFolder dataFolder;
  testing::TemporaryFolder statisticsFolder;
  std::shared_ptr<ManualExecutor> mainThread = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<FakeCaptureTunnel> tunnel = std::make_shared<FakeCaptureTunnel>();
  std::shared_ptr<FakeCaptureFileReader> reader = std::make_shared<FakeCaptureFileReader>();
  std::shared_ptr<FakeCertificateServices> certificates = std::make_shared<FakeCertificateServices>();
  std::shared_ptr<FakeSaveLocationPicker> saveLocationPicker = std::make_shared<FakeSaveLocationPicker>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeDesktopLauncher> launcher = std::make_shared<FakeDesktopLauncher>();
  std::filesystem::path statisticsFile;
};

// While one lives, the standard settings file cannot be written: a plain file takes the place of
// its folder, so every write of the store fails as on a read-only folder or a full disk (the tests
// run as root, whom file permissions would not stop), while the settings file itself reads as
// missing rather than unreadable. What the store holds in memory stays; the file is gone.
struct UnwritableStandardSettings {
  UnwritableStandardSettings();
  // Why a write is refused meanwhile, in the words of the notices: the folder is not one.
  std::string reason() const;
  ~UnwritableStandardSettings();
  UnwritableStandardSettings(const UnwritableStandardSettings&) = delete;
  UnwritableStandardSettings& operator=(const UnwritableStandardSettings&) = delete;
};

}  // namespace nimbra::test
