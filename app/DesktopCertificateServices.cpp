#include "app/DesktopCertificateServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QThreadPool>

#include "app/QtLocalized.h"
#include "app/RootCertificateFile.h"
#include "engine/PathRefusalText.h"
#include "engine/TunnelManager.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "engine/tls/RootCertificateExport.h"
#include "platform/FolderHandle.h"
#include "platform/WriteRefusal.h"
#include "platform/trust/CertificateBytes.h"

namespace nimbra {
namespace {

using trust::StoreTrust;
using trust::SystemTrustHelperClient;
using trust::SystemTrustHelperRun;

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString joinedLines(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

QStringList toQStringList(const std::vector<std::string>& texts) {
  QStringList list;
  for (const auto& text : texts) list.push_back(QString::fromStdString(text));
  return list;
}

// What one run of the privileged helper did to the system store.
trust::TrustStoreChange systemStoreChange(const std::filesystem::path& store, const SystemTrustHelperRun& run) {
  using Outcome = trust::TrustStoreChange::Outcome;
  trust::TrustStoreChange change{trust::TrustStoreChange::Store::systemStore, store, Outcome::failed, run.detail};
  switch (run.outcome) {
    case SystemTrustHelperRun::Outcome::succeeded: change.outcome = Outcome::changed; break;
    case SystemTrustHelperRun::Outcome::notInstalled: change.outcome = Outcome::toolMissing; break;
    case SystemTrustHelperRun::Outcome::dismissed: change.outcome = Outcome::dismissed; break;
    case SystemTrustHelperRun::Outcome::notAuthorized: change.outcome = Outcome::notAuthorized; break;
    case SystemTrustHelperRun::Outcome::failed: break;
  }
  if (change.outcome != Outcome::failed) change.detail.clear();
  return change;
}

CertificateTrustState stateOf(trust::DesktopStoreTrust trust) {
  using TrustedBy = CertificateTrustState::TrustedBy;
  const bool browsers = trust.browsers == StoreTrust::trusted;
  const bool system = trust.system == StoreTrust::trusted;
  if (browsers || system) {
    return CertificateTrustState::trusted(browsers && system ? TrustedBy::browsersAndSystem
                                                             : (browsers ? TrustedBy::browsers : TrustedBy::system));
  }
  // A database left unread may hold it: the root is not said to be missing from it.
  if (trust.unread) {
    return CertificateTrustState::unavailable(qt::localizedFormat(
        "无法读取证书库“%1$@”：%2$@。", QString::fromStdString(PathRefusalText::displayedPath(trust.unread->folder)),
        QString::fromStdString(PathRefusalText::reason(trust.unread->refusal, trust.unread->folder))));
  }
  if (trust.unreadByCertutil) {
    return CertificateTrustState::unavailable(qt::localizedFormat(
        "无法读取证书库“%1$@”：%2$@。",
        QString::fromStdString(PathRefusalText::displayedPath(trust.unreadByCertutil->folder)),
        certutilFailureText(trust.unreadByCertutil->failure)));
  }
  if (trust.systemUnread) {
    return CertificateTrustState::unavailable(qt::localizedFormat(
        "无法读取证书库“%1$@”：%2$@。", QString::fromStdString(PathRefusalText::displayedPath(trust.systemUnread->where)),
        QString::fromStdString(PathRefusalText::systemReason(trust.systemUnread->systemError, trust.systemUnread->where,
                                                             trust.systemUnread->where))));
  }
  return trust.strongest() == StoreTrust::installed ? CertificateTrustState::installedNotTrusted()
                                                    : CertificateTrustState::notInstalled();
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

constexpr std::string_view kRootCertificateFileNames[] = {
    tls::kRootCertificateDerFileName, tls::kRootCertificateProfileFileName, tls::kRootCertificatePemFileName};

// Why the keyring would not take the key's removal (unreachable, locked, failing), asked before
// anything is removed; none when it would. A missing item is nothing to remove.
std::optional<QStringList> keyringRefusal(tls::RootCertificateSecretStore* store) {
  if (!store) return QStringList{qt::localized("无法连接系统密钥环。")};
  QStringList refusals;
  for (const auto account : {tls::kRootCertificateAccount, tls::kRetiredRootCertificateAccount}) {
    if (auto refusal = secretStoreFailure(store->read(account).status)) refusals.push_back(*refusal);
  }
  refusals.removeDuplicates();
  if (refusals.isEmpty()) return std::nullopt;
  return refusals;
}

// Why the data folder would not take the removal of the certificate files, one line per file, asked
// before anything is removed: a file that is there must be one of the user's (or root's), not a
// folder, and the folder must let the user remove entries (a read-only mount, an attribute or an
// access list may refuse what its mode allows). Empty when it would.
QStringList filesRefusal(const FolderHandle& folder) {
  QStringList refusals;
  std::vector<std::string_view> there;
  const auto refuse = [&](std::string_view name, const std::string& reason) {
    refusals.push_back(fromUtf8(name) + qt::localized("：") + QString::fromStdString(reason));
  };
  for (const auto name : kRootCertificateFileNames) {
    const auto file = folder.path() / name;
    struct stat info {};
    if (::fstatat(folder.descriptor(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error != ENOENT) refuse(name, PathRefusalText::systemReason(error, file, file));
      continue;
    }
    there.push_back(name);
    if (S_ISDIR(info.st_mode)) {
      refuse(name, PathRefusalText::systemReason(EISDIR, file, file));
    } else if (!FolderHandle::acceptsOwner(info.st_uid)) {
      refuse(name, PathRefusalText::reason(
                       PathRefusal::because(PathRefusal::Reason::anotherUsersFile, file, EPERM, info.st_uid), file));
    }
  }
  if (there.empty() || !refusals.isEmpty()) return refusals;
  if (::faccessat(folder.descriptor(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    struct stat status {};
    ::fstat(folder.descriptor(), &status);
    const auto refusal = WriteRefusal::inFolder(status, folder.path(), error);
    for (const auto name : there) refuse(name, PathRefusalText::reason(refusal, folder.path() / name));
  }
  return refusals;
}

// What an administrator types for the system store: the copy of the certificate file by its path
// when nobody else can change where that path leads, else the certificate's own text in the
// commands, so a file another user put in its place is never what gets installed.
QStringList installCommands(const FolderHandle& folder, const std::string& pem) {
  if (const auto path = folder.pathForAnotherProgram())
    return toQStringList(SystemTrustHelperClient::equivalentInstallCommands(*path / tls::kRootCertificatePemFileName));
  return toQStringList(SystemTrustHelperClient::equivalentInstallCommandsWithText(pem));
}

}  // namespace

struct DesktopCertificateServices::Shared {
  std::shared_ptr<MainThreadExecutor> mainThread;
  DesktopCertificateServicesConfiguration configuration;
  trust::DesktopTrustStores stores{configuration.trustStores};
  SystemTrustHelperClient systemHelper{configuration.systemHelper};

  // A locked item is still a stored key: the search finds it, only its secret waits for unlocking.
  bool privateKeyStored() const {
    const auto store = configuration.secretStore();
    if (!store) return false;
    const auto status = store->read(tls::kRootCertificateAccount).status;
    return status == tls::SecretStoreStatus::ok || status == tls::SecretStoreStatus::locked;
  }

  TrustEvaluation evaluate(const QByteArray& bytes) const {
    TrustEvaluation result;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const trust::X509Ptr certificate =
        trust::certificateFromDer(std::span<const std::uint8_t>(data, static_cast<std::size_t>(bytes.size())));
    result.state = certificate ? stateOf(stores.trustOf(certificate.get()))
                               : CertificateTrustState::unavailable(qt::localized("Nimbra Zorve 证书文件格式无效。"));
    result.privateKeyAvailable = privateKeyStored();
    return result;
  }

  CertificateStoreReport report(CertificateStoreReport::Operation operation) const {
    CertificateStoreReport report;
    report.operation = operation;
    report.home = configuration.trustStores.home;
    return report;
  }

  InstallOutcome install(const std::filesystem::path& folder) const {
    NBLocalMITMError error;
    if (!NBLocalMITMBridge::prepareCertificateInDirectory(folder, &error)) {
      return {QString::fromStdString(error.localizedDescription), std::nullopt};
    }
    // Read once, through the folder as checked now, and exactly these bytes are installed: a folder
    // swapped into the path after the files were written hands nothing of its own to the stores.
    const auto opening = FolderHandle::open(folder, FolderHandle::Use::privateFolder);
    const auto file = folder / tls::kRootCertificateDerFileName;
    if (!opening) return {unreadableRootCertificateFileMessage(file, opening.refusal, file), std::nullopt};
    std::string der;
    if (const auto unread = readRootCertificateFile(*opening.folder, tls::kRootCertificateDerFileName, der))
      return {unreadableRootCertificateFileMessage(file, *unread, unread->where), std::nullopt};
    const trust::X509Ptr certificate = trust::certificateFromDer(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(der.data()), der.size()));
    if (!certificate) return {qt::localized("Nimbra Zorve 证书文件格式无效。"), std::nullopt};

    auto result = report(CertificateStoreReport::Operation::install);
    result.changes = stores.installIntoUserStores(certificate.get());
    // The system store asks for an administrator's password; not again when it already trusts
    // this very certificate.
    const auto& systemFolder = configuration.trustStores.systemStore.localFolder;
    const auto system = stores.systemTrustOf(certificate.get()) == StoreTrust::trusted
                            ? trust::TrustStoreChange{trust::TrustStoreChange::Store::systemStore, systemFolder,
                                                      trust::TrustStoreChange::Outcome::alreadyDone, {}}
                            : systemStoreChange(systemFolder, systemHelper.install(trust::pemOf(certificate.get())));
    if (system.leftUnchanged()) result.systemStoreCommands = installCommands(*opening.folder, trust::pemOf(certificate.get()));
    result.changes.push_back(system);
    return {std::nullopt, std::move(result)};
  }

  RemovalOutcome removeLocalMaterial(const std::optional<std::filesystem::path>& folder) const {
    RemovalOutcome outcome;
    // Everything that could refuse is asked first, the keyring and then the data folder: a refusal
    // leaves the key, the files and the keyring as they were.
    const auto store = configuration.secretStore();
    if (auto refused = keyringRefusal(store.get())) {
      outcome.privateKeyAvailable = privateKeyStored();
      outcome.message = qt::localizedFormat("私钥未能移除：\n%@", joinedLines(*refused));
      return outcome;
    }
    // Removed through the folder as checked; without one, the data folder says why it cannot be used.
    const auto container = TunnelManager::openAppGroupContainer(folder);
    QStringList failures;
    if (!container.folder) {
      for (const auto name : kRootCertificateFileNames)
        failures.push_back(fromUtf8(name) + qt::localized("：") + QString::fromStdString(container.error->localizedDescription()));
    } else {
      failures = filesRefusal(*container.folder);
    }
    if (!failures.isEmpty()) {
      outcome.privateKeyAvailable = privateKeyStored();
      outcome.message = qt::localizedFormat("部分证书材料未能移除：\n%@", joinedLines(failures));
      return outcome;
    }

    bool certificateFileGone = true;
    for (const auto name : kRootCertificateFileNames) {
      if (container.folder->removeFile(name)) continue;
      // Taken at once: building the words below may change errno.
      const int error = errno;
      if (error == ENOENT) continue;
      if (name == tls::kRootCertificateDerFileName) certificateFileGone = false;
      // The file is named before the clause, which so speaks of "it".
      const auto file = container.folder->path() / name;
      failures.push_back(fromUtf8(name) + qt::localized("：") +
                         QString::fromStdString(PathRefusalText::systemReason(error, file, file)));
    }
    // What is left is told as it is: the certificate file gone or not, and the key.
    if (certificateFileGone) outcome.trustState = CertificateTrustState::filesMissing();
    if (!failures.isEmpty()) {
      // The key goes last: with a file still there, it stays with it, and so does the authority.
      outcome.privateKeyAvailable = privateKeyStored();
      outcome.message = qt::localizedFormat("部分证书材料未能移除：\n%@", joinedLines(failures));
      return outcome;
    }
    bool currentKeyGone = true;
    for (const auto account : {tls::kRootCertificateAccount, tls::kRetiredRootCertificateAccount}) {
      auto failure = secretStoreFailure(store->remove(account));
      if (!failure) continue;
      failures.push_back(*failure);
      if (account == tls::kRootCertificateAccount) currentKeyGone = false;
    }
    // The next generation must make a new authority, not re-export the one whose key went.
    if (currentKeyGone) NBLocalMITMBridge::forgetRootCertificate();
    outcome.privateKeyAvailable = privateKeyStored();
    outcome.removed = failures.isEmpty();
    if (!outcome.removed) {
      failures.removeDuplicates();
      outcome.message = qt::localizedFormat("私钥未能移除：\n%@", joinedLines(failures));
    }
    return outcome;
  }

  CertificateStoreReport removeFromTrustStores() const {
    auto result = report(CertificateStoreReport::Operation::removal);
    result.changes = stores.removeFromUserStores();
    // Only a store that holds our file, or may, needs the administrator: no password dialog for nothing.
    const auto& systemFolder = configuration.trustStores.systemStore.localFolder;
    const auto system = stores.systemStoreMayHoldCertificateFile()
                            ? systemStoreChange(systemFolder, systemHelper.remove())
                            : trust::TrustStoreChange{trust::TrustStoreChange::Store::systemStore, systemFolder,
                                                      trust::TrustStoreChange::Outcome::alreadyDone, {}};
    if (system.leftUnchanged()) {
      result.systemStoreCommands = toQStringList(SystemTrustHelperClient::equivalentRemovalCommands());
    }
    result.changes.push_back(system);
    return result;
  }
};

DesktopCertificateServices::DesktopCertificateServices(std::shared_ptr<MainThreadExecutor> mainThread,
                                                       std::shared_ptr<DesktopLauncher> launcher,
                                                       DesktopCertificateServicesConfiguration configuration)
    : shared_(std::make_shared<const Shared>(Shared{std::move(mainThread), std::move(configuration)})),
      launcher_(std::move(launcher)),
      worker_(std::make_unique<QThreadPool>()) {
  // One thread: a removal asked for after an installation runs after it, and a check sees what
  // the work before it left behind.
  worker_->setMaxThreadCount(1);
}

DesktopCertificateServices::~DesktopCertificateServices() { worker_->waitForDone(); }

template <class Result>
void DesktopCertificateServices::runOnWorker(std::function<Result(const Shared&)> work,
                                             std::function<void(Result)> completion) {
  worker_->start([shared = shared_, work = std::move(work), completion = std::move(completion)]() mutable {
    Result result = work(*shared);
    shared->mainThread->post([completion = std::move(completion), result = std::move(result)]() mutable {
      if (completion) completion(std::move(result));
    });
  });
}

void DesktopCertificateServices::evaluateTrust(QByteArray certificate, TrustCompletion completion) {
  runOnWorker<TrustEvaluation>([certificate](const Shared& shared) { return shared.evaluate(certificate); },
                               std::move(completion));
}

void DesktopCertificateServices::installCertificate(std::filesystem::path folder, InstallCompletion completion) {
  runOnWorker<InstallOutcome>([folder](const Shared& shared) { return shared.install(folder); }, std::move(completion));
}

void DesktopCertificateServices::removeLocalCertificateMaterial(std::optional<std::filesystem::path> folder,
                                                                RemovalCompletion completion) {
  runOnWorker<RemovalOutcome>([folder](const Shared& shared) { return shared.removeLocalMaterial(folder); },
                              std::move(completion));
}

void DesktopCertificateServices::removeFromDesktopTrustStores(StoreReportCompletion completion) {
  runOnWorker<CertificateStoreReport>([](const Shared& shared) { return shared.removeFromTrustStores(); },
                                      std::move(completion));
}

std::optional<QString> DesktopCertificateServices::openKeychainAccess() {
  static const QString kKeyringManager = QStringLiteral("seahorse");
  if (!launcher_->isInstalled(kKeyringManager)) {
    return qt::localized("没有找到“密码和密钥”（seahorse）。请用软件包管理器安装 seahorse，或在浏览器的证书设置中管理证书。");
  }
  if (!launcher_->startDetached(kKeyringManager, {})) return qt::localized("无法打开“密码和密钥”（seahorse）。");
  return std::nullopt;
}

CertificateServices::SystemStoreCommands DesktopCertificateServices::systemStoreInstallCommands(
    const std::filesystem::path& folder) const {
  if (shared_->systemHelper.isInstalled()) return {};
  const auto file = folder / tls::kRootCertificatePemFileName;
  const auto opening = FolderHandle::open(folder, FolderHandle::Use::read);
  if (!opening) return {{}, unreadableRootCertificateFileMessage(file, opening.refusal, file)};
  // Read also when the commands name it by its path: commands for a file that is not there, or
  // that cannot be read, would only fail at the administrator's terminal.
  std::string pem;
  if (const auto unread = readRootCertificateFile(*opening.folder, tls::kRootCertificatePemFileName, pem))
    return {{}, unreadableRootCertificateFileMessage(file, *unread, unread->where)};
  return {installCommands(*opening.folder, pem), std::nullopt};
}

QStringList DesktopCertificateServices::systemStoreRemovalCommands() const {
  if (shared_->systemHelper.isInstalled()) return {};
  return toQStringList(SystemTrustHelperClient::equivalentRemovalCommands());
}

}  // namespace nimbra
