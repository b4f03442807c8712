#pragma once

#include <functional>
#include <memory>

#include "app/CertificateServices.h"
#include "app/DesktopLauncher.h"
#include "engine/tls/RootCertificateSecretStore.h"
#include "platform/MainThreadExecutor.h"
#include "platform/trust/DesktopTrustStores.h"
#include "platform/trust/SystemTrustHelperClient.h"

class QThreadPool;

namespace nimbra {

// Where the certificate services find the desktop's trust stores, the privileged helper and the
// root CA's key; the defaults are the user's own and the installed helper. Tests point them at
// temporary stores.
struct DesktopCertificateServicesConfiguration {
  trust::DesktopTrustConfiguration trustStores = trust::DesktopTrustConfiguration::forCurrentUser();
  trust::SystemTrustHelperClientConfiguration systemHelper = trust::SystemTrustHelperClientConfiguration::installed();
  std::function<std::unique_ptr<tls::RootCertificateSecretStore>()> secretStore =
      tls::makeSecretServiceRootCertificateStore;
};

// The certificate services of a Linux desktop: trust read from the user's NSS databases and the
// ca-certificates store, the root CA's key in the Secret Service, its files in the data folder,
// seahorse as the keyring manager. Slow work runs on one worker thread of its own, in the order
// it was asked for; results come back through the main-thread executor.
class DesktopCertificateServices final : public CertificateServices {
 public:
  DesktopCertificateServices(std::shared_ptr<MainThreadExecutor> mainThread, std::shared_ptr<DesktopLauncher> launcher,
                             DesktopCertificateServicesConfiguration configuration = {});
  // Waits for the work already started.
  ~DesktopCertificateServices() override;
  DesktopCertificateServices(const DesktopCertificateServices&) = delete;
  DesktopCertificateServices& operator=(const DesktopCertificateServices&) = delete;

  void evaluateTrust(QByteArray certificate, TrustCompletion completion) override;
  void installCertificate(std::filesystem::path folder, InstallCompletion completion) override;
  void removeLocalCertificateMaterial(std::optional<std::filesystem::path> folder, RemovalCompletion completion) override;
  void removeFromDesktopTrustStores(StoreReportCompletion completion) override;
  std::optional<QString> openKeychainAccess() override;
  SystemStoreCommands systemStoreInstallCommands(const std::filesystem::path& folder) const override;
  QStringList systemStoreRemovalCommands() const override;

 private:
  struct Shared;
  // Runs `work` on the worker; what it returns goes to `completion` on the main thread.
  template <class Result>
  void runOnWorker(std::function<Result(const Shared&)> work, std::function<void(Result)> completion);

  std::shared_ptr<const Shared> shared_;
  std::shared_ptr<DesktopLauncher> launcher_;
  std::unique_ptr<QThreadPool> worker_;
};

}  // namespace nimbra
