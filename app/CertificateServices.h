#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/CertificateStoreReport.h"
#include "app/CertificateTrustState.h"

namespace nimbra {

// What the model does with the root certificate authority through the desktop: reading its
// trust, installing it, removing the application's own copies, taking it out of the desktop's
// trust stores again, and opening the keyring manager. Evaluation, installation and removals
// start processes, talk to the Secret Service (which may wait for an unlock prompt) or wait for
// an administrator's password, so they run off the main thread, one after another in the order
// they were asked for, and complete on the main thread.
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
    // The state to publish afterwards (`filesMissing` once the certificate file is gone); none
    // leaves the published state as it is.
    std::optional<CertificateTrustState> trustState;
  };
  struct InstallOutcome {
    // Localized; set when the root CA could not be generated or exported, before any store.
    std::optional<QString> errorMessage;
    // Otherwise what the installation did in each store.
    std::optional<CertificateStoreReport> report;
  };
  // The shell commands an administrator types for the system store's part by hand, or why there
  // are none to give: the certificate file, or its folder, cannot be read (localized, naming it).
  struct SystemStoreCommands {
    QStringList commands;
    std::optional<QString> unavailable;

    friend bool operator==(const SystemStoreCommands&, const SystemStoreCommands&) = default;
  };
  using TrustCompletion = std::function<void(TrustEvaluation)>;
  using InstallCompletion = std::function<void(InstallOutcome)>;
  using RemovalCompletion = std::function<void(RemovalOutcome)>;
  using StoreReportCompletion = std::function<void(CertificateStoreReport)>;

  virtual ~CertificateServices() = default;

  // Trust of the DER certificate bytes ("Nimbra-Root-CA.cer") in the desktop's trust stores, and
  // whether the private key is stored. `unavailable` when the bytes are not a certificate.
  virtual void evaluateTrust(QByteArray certificate, TrustCompletion completion) = 0;
  // Generates the root CA when needed (its key goes to the Secret Service only), writes its files
  // into `folder`, and makes the desktop trust it: the user's certificate databases at once, the
  // system store through the privileged helper when that is installed. The confirmation the user
  // gave before is the consent; the helper's password dialog is the administrator's. The outcome
  // tells store by store what was done.
  virtual void installCertificate(std::filesystem::path folder, InstallCompletion completion) = 0;
  // Removes the exported files from `folder` and then the stored key, and makes this process
  // forget the root CA so that the next installation makes a new one. The keyring and the folder
  // (none: the data folder is unavailable) are asked first whether they will take the removals;
  // a refusal removes nothing. A file refused after others went keeps the key, and the outcome
  // tells what is left.
  virtual void removeLocalCertificateMaterial(std::optional<std::filesystem::path> folder,
                                              RemovalCompletion completion) = 0;
  // Removes every generation of the root CA from the user's certificate databases and, through
  // the privileged helper, from the system store: what removing the installed root means here.
  // The report tells store by store how it went.
  virtual void removeFromDesktopTrustStores(StoreReportCompletion completion) = 0;
  // Quick, on the main thread: a localized notice when the keyring manager could not be opened.
  virtual std::optional<QString> openKeychainAccess() = 0;

  // The shell commands an administrator can type to do the system store's part by hand, for builds
  // without the privileged helper; none when the helper is installed. `folder` holds the exported
  // "Nimbra-Root-CA.crt": when it, or the file, cannot be read there are none, and `unavailable`
  // says why.
  virtual SystemStoreCommands systemStoreInstallCommands(const std::filesystem::path& folder) const = 0;
  virtual QStringList systemStoreRemovalCommands() const = 0;
};

}  // namespace nimbra
