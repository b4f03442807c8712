#include "tests/support/app/LiveCaptureModel.h"

#include <cstdlib>

#include "app/TunnelManagerCaptureTunnel.h"
#include "engine/TunnelLocalProxyServer.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "platform/UserDefaults.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/app/FakeCertificateServices.h"
#include "tests/support/app/FakeDesktop.h"

namespace nimbra::test {

bool useInMemoryDesktopProxySettings() {
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::unsetenv("APP_SANDBOX_CONTAINER_ID");
  ::unsetenv("FLATPAK_ID");
  return GnomeSystemProxyBackend::isAvailable();
}

LiveCaptureModel::LiveCaptureModel()
    : port_(testing::unusedLoopbackPort()), manager_(mainThread_, std::make_unique<TunnelLocalProxyServer>()) {
  if (port_ != 0) UserDefaults::standard().set(TunnelManager::kPortKey, std::int64_t{port_});
}

NimbraAppModel& LiveCaptureModel::makeModel(std::shared_ptr<CertificateServices> certificates,
                                            std::shared_ptr<DesktopLauncher> launcher) {
  NimbraAppModel::Dependencies dependencies;
  dependencies.mainThread = mainThread_;
  dependencies.scheduler = scheduler_;
  dependencies.tunnel = std::make_shared<TunnelManagerCaptureTunnel>(manager_);
  dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*mainThread_);
  dependencies.certificates = certificates ? std::move(certificates) : std::make_shared<FakeCertificateServices>();
  dependencies.clipboard = std::make_shared<FakeClipboard>();
  dependencies.launcher = launcher ? std::move(launcher) : std::make_shared<FakeDesktopLauncher>();
  dependencies.statisticsFile = statistics_ / "statistics.json";
  model_ = std::make_unique<NimbraAppModel>(std::move(dependencies));
  return *model_;
}

}  // namespace nimbra::test
