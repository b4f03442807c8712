#include "app/TunnelManagerCaptureTunnel.h"

#include "engine/LocalCaptureWriter.h"

namespace nimbra {

CaptureTunnelError captureTunnelError(const TunnelError& error) {
  if (const auto* own = error.managerError()) {
    switch (own->code) {
      case ManagerError::Code::startCancelled: return CaptureTunnelError::startCancelled();
      case ManagerError::Code::desktopProxyBackupNotStored: return CaptureTunnelError::desktopProxyBackupNotStored();
      default: break;
    }
  }
  return CaptureTunnelError::failed(error.localizedDescription());
}

std::uint64_t TunnelManagerCaptureTunnel::captureFileTruncationSequence() const {
  return LocalCaptureWriter::ownTruncationSequence();
}

std::uint64_t TunnelManagerCaptureTunnel::captureFileRestarts() const { return LocalCaptureWriter::ownFileRestarts(); }

void TunnelManagerCaptureTunnel::captureFileURL(
    const std::function<void(std::optional<std::filesystem::path>, std::optional<CaptureTunnelError>)>& completion)
    const {
  TunnelManager::captureFileURL([&](std::optional<std::filesystem::path> url, std::optional<TunnelError> error) {
    completion(std::move(url), error ? std::optional(captureTunnelError(*error)) : std::nullopt);
  });
}

DesktopProxyStatus TunnelManagerCaptureTunnel::systemProxyStatus() const {
  const auto status = TunnelManager::systemProxyStatus();
  return {status.http.matchesNimbra, status.https.matchesNimbra};
}

TunnelManager::Completion TunnelManagerCaptureTunnel::passedOn(Completion completion) {
  return [completion = std::move(completion)](std::optional<TunnelError> error) {
    completion(error ? std::optional(captureTunnelError(*error)) : std::nullopt);
  };
}

}  // namespace nimbra
