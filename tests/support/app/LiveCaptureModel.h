#pragma once

#include <cstdint>
#include <memory>

#include "app/NimbraAppModel.h"
#include "app/QtMainThreadExecutor.h"
#include "app/Scheduler.h"
#include "engine/TunnelManager.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra::test {

// Sends the desktop proxy settings to GSettings' in-memory backend and clears the sandbox markers,
// so real capture changes nothing outside the test. False when the GNOME proxy schema is not
// installed (a test that needs the desktop proxy skips then).
bool useInMemoryDesktopProxySettings();

// The application model over the real engine, capture file reader, main thread and clock, for
// tests that run capture on loopback: the proxy's stored port is a free loopback port, the
// statistics file lives in a temporary folder, and the certificate services, clipboard and
// launcher are fakes unless others are given. The model is destroyed before the engine.
//
//   LiveCaptureModel live;
//   ASSERT_NE(live.port(), 0);
//   NimbraAppModel& model = live.makeModel();
//   model.start();
class LiveCaptureModel {
 public:
  LiveCaptureModel();
  LiveCaptureModel(const LiveCaptureModel&) = delete;
  LiveCaptureModel& operator=(const LiveCaptureModel&) = delete;

  // The proxy's port, stored in the settings; 0 when no loopback port was free.
  std::uint16_t port() const { return port_; }
  const std::shared_ptr<QtMainThreadExecutor>& mainThread() const { return mainThread_; }
  QtScheduler& scheduler() const { return *scheduler_; }

  NimbraAppModel& makeModel(std::shared_ptr<CertificateServices> certificates = nullptr,
                            std::shared_ptr<DesktopLauncher> launcher = nullptr);
  // Ends the model now, for a test that puts process-wide state back after it.
  void destroyModel() { model_.reset(); }

 private:
  std::uint16_t port_;
  std::shared_ptr<QtMainThreadExecutor> mainThread_ = std::make_shared<QtMainThreadExecutor>();
  std::shared_ptr<QtScheduler> scheduler_ = std::make_shared<QtScheduler>();
  TunnelManager manager_;
  testing::TemporaryFolder statistics_;
  std::unique_ptr<NimbraAppModel> model_;
};

}  // namespace nimbra::test
