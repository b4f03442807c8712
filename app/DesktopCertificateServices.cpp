#include "app/DesktopCertificateServices.h"

#include <QThreadPool>

#include "app/QtLocalized.h"
#include "engine/TunnelManager.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "engine/tls/RootCertificateExport.h"
#include "engine/tls/RootCertificateSecretStore.h"
#include "engine/tls/OpenSslHandles.h"

namespace nimbra {
namespace {

bool isCertificate(const QByteArray& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
  const tls::X509Ptr parsed(d2i_X509(nullptr, &bytes, der.size()));
  return parsed != nullptr;
}

bool privateKeyStored() {
  const auto store = tls::makeSecretServiceRootCertificateStore();
  return store && store->read(tls::kRootCertificateAccount).status == tls::SecretStoreStatus::ok;
}

std::optional<QString> secretStoreFailure(tls::SecretStoreStatus status) {
  switch (status) {
    case tls::SecretStoreStatus::ok:
    case tls::SecretStoreStatus::missing: return std::nullopt;
    case tls::SecretStoreStatus::locked: return qt::localized("系统密钥环已锁定，请先解锁。");
    case tls::SecretStoreStatus::unavailable: return qt::localized("无法连接系统密钥环。");
    case tls::SecretStoreStatus::failed: return qt::localized("系统密钥环拒绝了删除操作。");
  }
  return std::nullopt;
}

}  // namespace

void DesktopCertificateServices::evaluateTrust(QByteArray certificate, TrustCompletion completion) {
  QThreadPool::globalInstance()->start([mainThread = mainThread_, certificate, completion = std::move(completion)] {
    TrustEvaluation result;
    // Reading the browsers' and the system's trust stores belongs to the certificate management;
    // until it reads them, a well-formed certificate counts as not installed.
    result.state = isCertificate(certificate)
                       ? CertificateTrustState::notInstalled()
                       : CertificateTrustState::unavailable(qt::localized("Nimbra Zorve 证书文件格式无效。"));
    result.privateKeyAvailable = privateKeyStored();
    mainThread->post([completion, result] { completion(result); });
  });
}

void DesktopCertificateServices::installCertificate(std::filesystem::path folder, InstallCompletion completion) {
  QThreadPool::globalInstance()->start([folder = std::move(folder), completion = std::move(completion)] {
    TunnelManager::shared().prepareRootCertificate(
        folder, [completion](std::optional<std::filesystem::path>, std::optional<TunnelError> error) {
          completion(error ? std::optional<QString>(QString::fromStdString(error->localizedDescription()))
                           : std::nullopt);
        });
  });
}

void DesktopCertificateServices::removeLocalCertificateMaterial(std::optional<std::filesystem::path> folder,
                                                                RemovalCompletion completion) {
  QThreadPool::globalInstance()->start([mainThread = mainThread_, folder = std::move(folder),
                                        completion = std::move(completion)] {
    RemovalOutcome outcome;
    QStringList failures;
    if (const auto store = tls::makeSecretServiceRootCertificateStore()) {
      for (const auto account : {tls::kRootCertificateAccount, tls::kRetiredRootCertificateAccount}) {
        if (auto failure = secretStoreFailure(store->remove(account))) failures.push_back(*failure);
      }
    } else {
      failures.push_back(qt::localized("无法连接系统密钥环。"));
    }
    if (!failures.isEmpty()) {
      outcome.privateKeyAvailable = privateKeyStored();
      outcome.message = qt::localizedFormat("私钥未能移除：\n%@", failures.join(QLatin1Char('\n')));
      mainThread->post([completion, outcome] { completion(outcome); });
      return;
    }
    // The next generation must make a new authority, not re-export the one just removed.
    NBLocalMITMBridge::forgetRootCertificate();

    for (const auto name : {tls::kRootCertificateDerFileName, tls::kRootCertificatePemFileName,
                            tls::kRootCertificateProfileFileName}) {
      const QString fileName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
      if (!folder) {
        failures.push_back(fileName + qt::localized("：") +
                           QString::fromStdString(ManagerError::appGroupUnavailable().localizedDescription()));
        continue;
      }
      std::error_code error;
      std::filesystem::remove(*folder / name, error);
      if (error) failures.push_back(fileName + qt::localized("：") + QString::fromStdString(error.message()));
    }
    outcome.privateKeyAvailable = privateKeyStored();
    outcome.trustState = CertificateTrustState::filesMissing();
    outcome.removed = failures.isEmpty();
    if (!outcome.removed) {
      outcome.message = qt::localizedFormat("部分证书材料未能移除：\n%@", failures.join(QLatin1Char('\n')));
    }
    mainThread->post([completion, outcome] { completion(outcome); });
  });
}

std::optional<QString> DesktopCertificateServices::openKeychainAccess() {
  static const QString kKeyringManager = QStringLiteral("seahorse");
  if (launcher_->isInstalled(kKeyringManager) && launcher_->startDetached(kKeyringManager, {})) return std::nullopt;
  return qt::localized("没有找到“密码和密钥”（seahorse）。请用软件包管理器安装 seahorse，或在浏览器的证书设置中管理证书。");
}

std::optional<QString> DesktopCertificateServices::openDeviceManagementSettings() {
  return qt::localized("请在浏览器的证书设置中删除“Nimbra Zorve HTTPS Inspection CA”，再从系统证书库中移除它。");
}

}  // namespace nimbra
