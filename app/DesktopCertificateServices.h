#pragma once

#include <memory>

#include "app/CertificateServices.h"
#include "app/DesktopLauncher.h"
#include "platform/MainThreadExecutor.h"

namespace nimbra {

// The certificate services of the desktop: the root CA's key in the Secret Service, its files in
// the data folder, and the keyring manager. Slow work runs on the global thread pool; results
// come back through the main-thread executor.
class DesktopCertificateServices final : public CertificateServices {
 public:
  DesktopCertificateServices(std::shared_ptr<MainThreadExecutor> mainThread, std::shared_ptr<DesktopLauncher> launcher)
      : mainThread_(std::move(mainThread)), launcher_(std::move(launcher)) {}

  void evaluateTrust(QByteArray certificate, TrustCompletion completion) override;
  void installCertificate(std::filesystem::path folder, InstallCompletion completion) override;
  void removeLocalCertificateMaterial(std::optional<std::filesystem::path> folder, RemovalCompletion completion) override;
  std::optional<QString> openKeychainAccess() override;
  std::optional<QString> openDeviceManagementSettings() override;

 private:
  std::shared_ptr<MainThreadExecutor> mainThread_;
  std::shared_ptr<DesktopLauncher> launcher_;
};

}  // namespace nimbra
