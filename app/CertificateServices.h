#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

#include "app/CertificateTrustState.h"

namespace nimbra {

// What the model does with the root certificate authority through the desktop: reading its
// trust, installing it, removing the application's own copies, and opening the places where the
// user finishes the work. Evaluation, installation and removal may take long (processes, the
// Secret Service, an unlock prompt), so they run off the main thread and complete on it.
class CertificateServices {
 public:
  struct TrustEvaluation {
    CertificateTrustState state;
    bool privateKeyAvailable = false;
  };
  struct RemovalOutcome {
    bool removed = false;             // every copy of the application's material is gone
    std::optional<QString> message;   // localized; set whenever something stayed
    bool privateKeyAvailable = false; // the key's presence after the attempt
    // The state to publish afterwards (`filesMissing` once the files were dealt with); none
    // leaves the published state as it is.
    std::optional<CertificateTrustState> trustState;
  };
  using TrustCompletion = std::function<void(TrustEvaluation)>;
  using InstallCompletion = std::function<void(std::optional<QString> errorMessage)>;
  using RemovalCompletion = std::function<void(RemovalOutcome)>;

  virtual ~CertificateServices() = default;

  // Trust of the DER certificate bytes ("Nimbra-Root-CA.cer") and whether the private key is
  // stored. `unavailable` when the bytes are not a certificate.
  virtual void evaluateTrust(QByteArray certificate, TrustCompletion completion) = 0;
  // Generates the root CA when needed, writes its files into `folder` and installs it.
  virtual void installCertificate(std::filesystem::path folder, InstallCompletion completion) = 0;
  // Removes the stored key and the exported files from `folder` (none: the data folder is
  // unavailable, which counts as a failure for the files).
  virtual void removeLocalCertificateMaterial(std::optional<std::filesystem::path> folder,
                                              RemovalCompletion completion) = 0;
  // Quick, on the main thread: a localized notice when nothing could be opened.
  virtual std::optional<QString> openKeychainAccess() = 0;
  virtual std::optional<QString> openDeviceManagementSettings() = 0;
};

}  // namespace nimbra
