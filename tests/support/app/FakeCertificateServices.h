#pragma once

#include <optional>
#include <vector>

#include "app/CertificateServices.h"

namespace nimbra::test {

// Certificate services that keep every request open until the test answers it.
class FakeCertificateServices final : public CertificateServices {
 public:
  struct Evaluation {
    QByteArray certificate;
    TrustCompletion completion;
  };
  struct Install {
    std::filesystem::path folder;
    InstallCompletion completion;
  };
  struct Removal {
    std::optional<std::filesystem::path> folder;
    RemovalCompletion completion;
  };

  void evaluateTrust(QByteArray certificate, TrustCompletion completion) override {
    evaluations.push_back({std::move(certificate), std::move(completion)});
  }
  void installCertificate(std::filesystem::path folder, InstallCompletion completion) override {
    installs.push_back({std::move(folder), std::move(completion)});
  }
  void removeLocalCertificateMaterial(std::optional<std::filesystem::path> folder, RemovalCompletion completion) override {
    removals.push_back({std::move(folder), std::move(completion)});
  }
  void removeFromDesktopTrustStores(StoreReportCompletion completion) override {
    trustStoreRemovals.push_back(std::move(completion));
  }
  std::optional<QString> openKeychainAccess() override {
    ++keychainOpens;
    return keychainNotice;
  }
  SystemStoreCommands systemStoreInstallCommands(const std::filesystem::path& folder) const override {
    if (helperInstalled) return {};
    return {QStringList{QString::fromStdString("install " + folder.string())}, std::nullopt};
  }
  QStringList systemStoreRemovalCommands() const override {
    return helperInstalled ? QStringList() : QStringList{QStringLiteral("remove")};
  }

  std::vector<Evaluation> evaluations;
  std::vector<Install> installs;
  std::vector<Removal> removals;
  std::vector<StoreReportCompletion> trustStoreRemovals;
  int keychainOpens = 0;
  std::optional<QString> keychainNotice;
  bool helperInstalled = false;
};

}  // namespace nimbra::test
