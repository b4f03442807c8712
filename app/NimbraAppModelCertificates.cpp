// The model's operations on the root certificate authority, over the certificate services.
#include <fcntl.h>

#include <string>

#include <QByteArray>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "app/RootCertificateFile.h"
#include "engine/TunnelManager.h"
#include "platform/FolderHandle.h"

namespace nimbra {
namespace {

// Why the data folder cannot be used, in the window's words.
std::optional<QString> dataFolderRefusal(const CaptureTunnel& tunnel) {
  std::optional<QString> refusal;
  tunnel.captureFileURL([&](const std::optional<std::filesystem::path>&, const std::optional<CaptureTunnelError>& error) {
    if (error) refusal = QString::fromStdString(error->description);
  });
  return refusal;
}

// The certificate's bytes, or why they cannot be read; neither when the file is not there (not
// generated yet, or removed). Read through the data folder as checked now: a folder swapped into
// its path after the check, or a file of another user's in it, gives nothing to check, and a
// refusal is never taken for a file that is not there.
struct RootCertificateRead {
  std::optional<QByteArray> bytes;
  std::optional<QString> unreadable;
};

RootCertificateRead readRootCertificate(const CaptureTunnel& tunnel) {
  const auto folder = tunnel.dataFolder();
  if (!folder) return {std::nullopt, dataFolderRefusal(tunnel)};
  const auto file = *folder / NimbraAppModel::kRootCertificateFileName;
  const auto opening = FolderHandle::open(*folder, FolderHandle::Use::read);
  if (!opening) {
    if (opening.refusal.reason == PathRefusal::Reason::missing) return {};
    return {std::nullopt, unreadableRootCertificateFileMessage(file, opening.refusal, file)};
  }
  std::string bytes;
  if (const auto unread = readRootCertificateFile(*opening.folder, NimbraAppModel::kRootCertificateFileName, bytes)) {
    if (unread->reason == PathRefusal::Reason::missing) return {};
    return {std::nullopt, unreadableRootCertificateFileMessage(file, *unread, unread->where)};
  }
  return {QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), std::nullopt};
}

// What a check publishes at once when there is no certificate to evaluate.
CertificateTrustState stateWithoutCertificate(const RootCertificateRead& read) {
  return read.unreadable ? CertificateTrustState::unavailable(*read.unreadable) : CertificateTrustState::filesMissing();
}

}  // namespace

NimbraAppModel::CertificateProfileLookup NimbraAppModel::lookUpCertificateProfile() const {
  const auto folder = dependencies_.tunnel->dataFolder();
  if (!folder) return {false, dataFolderRefusal(*dependencies_.tunnel)};
  // Looked at through the folder as checked now, like the certificate itself.
  const auto file = *folder / kRootCertificateProfileFileName;
  const auto opening = FolderHandle::open(*folder, FolderHandle::Use::read);
  if (!opening) {
    if (opening.refusal.reason == PathRefusal::Reason::missing) return {};
    return {false, unreadableRootCertificateFileMessage(file, opening.refusal, file)};
  }
  const auto opened = opening.folder->openFile(kRootCertificateProfileFileName, O_RDONLY | O_NONBLOCK);
  if (opened) return {true, std::nullopt};
  if (opened.refusal.reason == PathRefusal::Reason::missing) return {};
  return {false, unreadableRootCertificateFileMessage(file, opened.refusal, opened.refusal.where)};
}

bool NimbraAppModel::certificateProfileExists() const { return lookUpCertificateProfile().exists; }

void NimbraAppModel::checkCertificateTrust() {
  const auto certificate = readRootCertificate(*dependencies_.tunnel);
  // Every result, the one published at once included, outdates the checks still running.
  const auto generation = ++certificateGeneration_;
  if (!certificate.bytes) {
    publish(certificateTrustState_, stateWithoutCertificate(certificate), &NimbraAppModel::certificateTrustStateChanged);
    publish(certificatePrivateKeyAvailable_, false, &NimbraAppModel::certificatePrivateKeyAvailableChanged);
    return;
  }
  publish(certificateTrustState_, CertificateTrustState::checking(), &NimbraAppModel::certificateTrustStateChanged);
  std::weak_ptr<NimbraAppModel*> weak = self_;
  dependencies_.certificates->evaluateTrust(*certificate.bytes, [weak, generation](CertificateServices::TrustEvaluation result) {
    const auto self = weak.lock();
    // A removal or a newer check since this one began has the last word.
    if (!self || (*self)->certificateGeneration_ != generation) return;
    auto& model = **self;
    model.publish(model.certificateTrustState_, result.state, &NimbraAppModel::certificateTrustStateChanged);
    model.publish(model.certificatePrivateKeyAvailable_, result.privateKeyAvailable,
                  &NimbraAppModel::certificatePrivateKeyAvailableChanged);
  });
}

void NimbraAppModel::prepareInterceptionForCaptureStart(std::function<void(bool intercept)> proceed) {
  if (!enableMITM_) {
    proceed(false);
    return;
  }
  const auto certificate = readRootCertificate(*dependencies_.tunnel);
  const auto generation = ++certificateGeneration_;
  if (!certificate.bytes) {
    publish(certificateTrustState_, stateWithoutCertificate(certificate), &NimbraAppModel::certificateTrustStateChanged);
    publish(certificatePrivateKeyAvailable_, false, &NimbraAppModel::certificatePrivateKeyAvailableChanged);
    proceed(false);
    return;
  }
  std::weak_ptr<NimbraAppModel*> weak = self_;
  dependencies_.certificates->evaluateTrust(
      *certificate.bytes, [weak, generation, proceed = std::move(proceed)](CertificateServices::TrustEvaluation result) {
        const auto self = weak.lock();
        if (!self) return;
        auto& model = **self;
        if (model.certificateGeneration_ == generation) {
          model.publish(model.certificateTrustState_, result.state, &NimbraAppModel::certificateTrustStateChanged);
          model.publish(model.certificatePrivateKeyAvailable_, result.privateKeyAvailable,
                        &NimbraAppModel::certificatePrivateKeyAvailableChanged);
        }
        // Decryption only with a root the desktop trusts; otherwise capture runs without it.
        proceed(result.state.kind() == CertificateTrustState::Kind::trusted);
      });
}

void NimbraAppModel::installCertificate() {
  const auto folder = dependencies_.tunnel->dataFolder();
  if (!folder) {
    setAlertMessage(lookUpCaptureFile().error);
    return;
  }
  // The report of an earlier run would read as this one's while the password dialog is up.
  dismissCertificateStoreReport();
  std::weak_ptr<NimbraAppModel*> weak = self_;
  dependencies_.certificates->installCertificate(*folder, [weak](CertificateServices::InstallOutcome outcome) {
    const auto self = weak.lock();
    if (!self) return;
    auto& model = **self;
    if (outcome.errorMessage) model.setAlertMessage(std::move(outcome.errorMessage));
    if (outcome.report) {
      model.publish(model.certificateStoreReport_, std::move(outcome.report),
                    &NimbraAppModel::certificateStoreReportChanged);
    }
    // Installing here reaches the stores themselves (there is no system dialog to finish it in),
    // so the trust shown must be read again: what the stores hold now, not what they held before.
    model.checkCertificateTrust();
  });
}

void NimbraAppModel::removeLocalCertificateMaterial(std::function<void(bool removed)> completion) {
  if (isCaptureRunning()) {
    setAlertMessage(qt::localized("请先停止抓包，再删除 App 内证书材料。"));
    if (completion) completion(false);
    return;
  }
  setEnableMITM(false);
  saveCaptureSettings();
  // A trust check still running would describe material that is about to go.
  ++certificateGeneration_;
  std::weak_ptr<NimbraAppModel*> weak = self_;
  dependencies_.certificates->removeLocalCertificateMaterial(
      dependencies_.tunnel->dataFolder(),
      [weak, completion = std::move(completion)](CertificateServices::RemovalOutcome outcome) {
        if (const auto self = weak.lock()) {
          auto& model = **self;
          model.publish(model.certificatePrivateKeyAvailable_, outcome.privateKeyAvailable,
                        &NimbraAppModel::certificatePrivateKeyAvailableChanged);
          if (outcome.trustState) {
            model.publish(model.certificateTrustState_, *outcome.trustState,
                          &NimbraAppModel::certificateTrustStateChanged);
          }
          if (outcome.message) model.setAlertMessage(outcome.message);
        }
        if (completion) completion(outcome.removed);
      });
}

void NimbraAppModel::openKeychainAccess() {
  if (auto notice = dependencies_.certificates->openKeychainAccess()) setAlertMessage(std::move(notice));
}

void NimbraAppModel::openDeviceManagementSettings() {
  dismissCertificateStoreReport();
  std::weak_ptr<NimbraAppModel*> weak = self_;
  dependencies_.certificates->removeFromDesktopTrustStores([weak](CertificateStoreReport report) {
    if (const auto self = weak.lock()) {
      auto& model = **self;
      model.publish(model.certificateStoreReport_, std::move(report), &NimbraAppModel::certificateStoreReportChanged);
      // As after an installation: the trust shown is what the stores hold after the removal.
      model.checkCertificateTrust();
    }
  });
}

void NimbraAppModel::dismissCertificateStoreReport() {
  if (certificateStoreReport_) publish(certificateStoreReport_, std::nullopt, &NimbraAppModel::certificateStoreReportChanged);
}

void NimbraAppModel::copyCertificateStoreCommands() {
  if (!certificateStoreReport_ || certificateStoreReport_->systemStoreCommands.isEmpty()) return;
  dependencies_.clipboard->setPlainText(certificateStoreReport_->systemStoreCommands.join(QLatin1Char('\n')));
}

CertificateServices::SystemStoreCommands NimbraAppModel::certificateSystemStoreCommands(bool forRemoval) const {
  if (forRemoval) return {dependencies_.certificates->systemStoreRemovalCommands(), std::nullopt};
  const auto folder = dependencies_.tunnel->dataFolder();
  if (!folder) return {{}, dataFolderRefusal(*dependencies_.tunnel)};
  return dependencies_.certificates->systemStoreInstallCommands(*folder);
}

}  // namespace nimbra
