#include <gtest/gtest.h>

#include <fstream>

#include "app/NimbraAppModel.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra {
namespace {

using test::AppModelTestEnvironment;
using Status = TunnelManager::Status;

class NimbraAppModelCertificatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setInterfaceLanguage("zh-Hans");
    model = environment.makeModel();
  }
  void writeCertificateFile(const std::string& bytes = "DER bytes") {
    std::ofstream(environment.dataFolder / "Nimbra-Root-CA.cer", std::ios::binary) << bytes;
  }
  CertificateServices::RemovalOutcome removedEverything() {
    CertificateServices::RemovalOutcome outcome;
    outcome.removed = true;
    outcome.trustState = CertificateTrustState::filesMissing();
    return outcome;
  }
  test::FakeCertificateServices& services() { return *environment.certificates; }

  AppModelTestEnvironment environment;
  std::unique_ptr<NimbraAppModel> model;
};

TEST_F(NimbraAppModelCertificatesTest, CheckWithoutTheCertificateFileEndsAtOnceInFilesMissing) {
  // The profile alone does not count: the check reads the certificate.
  std::ofstream(environment.dataFolder / "Nimbra-Root-CA.mobileconfig") << "profile";
  EXPECT_TRUE(model->certificateProfileExists());
  model->checkCertificateTrust();
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::filesMissing());
  EXPECT_FALSE(model->certificatePrivateKeyAvailable());
  EXPECT_TRUE(services().evaluations.empty());

  environment.tunnel->folder.reset();
  EXPECT_FALSE(model->certificateProfileExists());
  model->checkCertificateTrust();
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::filesMissing());
}

TEST_F(NimbraAppModelCertificatesTest, CheckShowsCheckingUntilTheWorkerAnswers) {
  writeCertificateFile("certificate bytes");
  model->checkCertificateTrust();
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::checking());
  ASSERT_EQ(services().evaluations.size(), 1u);
  EXPECT_EQ(services().evaluations[0].certificate, QByteArray("certificate bytes"));
  services().evaluations[0].completion({CertificateTrustState::trusted(), true});
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::trusted());
  EXPECT_TRUE(model->certificatePrivateKeyAvailable());
}

// A check begun before a removal must not bring back the state of material that is gone,
// whether it answers before or after the removal does.
TEST_F(NimbraAppModelCertificatesTest, CheckStartedBeforeARemovalNeverPublishesOverIt) {
  for (const bool checkAnswersFirst : {true, false}) {
    SCOPED_TRACE(checkAnswersFirst ? "check answers first" : "removal answers first");
    services().evaluations.clear();
    services().removals.clear();
    writeCertificateFile();
    model->checkCertificateTrust();
    bool removed = false;
    model->removeLocalCertificateMaterial([&](bool result) { removed = result; });
    ASSERT_EQ(services().evaluations.size(), 1u);
    ASSERT_EQ(services().removals.size(), 1u);
    auto check = services().evaluations[0].completion;
    auto removal = services().removals[0].completion;
    if (checkAnswersFirst) check({CertificateTrustState::trusted(), true});
    removal(removedEverything());
    if (!checkAnswersFirst) check({CertificateTrustState::trusted(), true});
    EXPECT_TRUE(removed);
    EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::filesMissing());
    EXPECT_FALSE(model->certificatePrivateKeyAvailable());
  }
}

TEST_F(NimbraAppModelCertificatesTest, RemovalIsRefusedWhileCaptureRuns) {
  for (const Status status : {Status::connecting, Status::connected, Status::reasserting}) {
    model->start();
    environment.tunnel->setStatus(status);
    environment.pump();
    model->setEnableMITM(true);
    model->setAlertMessage(std::nullopt);
    std::optional<bool> result;
    model->removeLocalCertificateMaterial([&](bool removed) { result = removed; });
    EXPECT_EQ(result, false);
    EXPECT_EQ(model->alertMessage(), QStringLiteral("请先停止抓包，再删除 App 内证书材料。"));
    EXPECT_TRUE(model->enableMITM());
    EXPECT_TRUE(services().removals.empty());
  }
}

TEST_F(NimbraAppModelCertificatesTest, RemovalTurnsDecryptionOffAndStoresThatFirst) {
  model->setEnableMITM(true);
  model->saveCaptureSettings();
  std::optional<bool> result;
  model->removeLocalCertificateMaterial([&](bool removed) { result = removed; });
  EXPECT_FALSE(model->enableMITM());
  EXPECT_EQ(UserDefaults::standard().boolValue(TunnelManager::kEnableMITMKey), false);
  ASSERT_EQ(services().removals.size(), 1u);
  EXPECT_EQ(services().removals[0].folder, environment.dataFolder.path());
  EXPECT_FALSE(result.has_value());

  CertificateServices::RemovalOutcome failed;
  failed.message = QStringLiteral("私钥未能移除：\n无法连接系统密钥环。");
  failed.privateKeyAvailable = true;
  services().removals[0].completion(failed);
  EXPECT_EQ(result, false);
  EXPECT_EQ(model->alertMessage(), failed.message);
  EXPECT_TRUE(model->certificatePrivateKeyAvailable());
  // Nothing was removed: the state stays what it was.
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::unchecked());
}

TEST_F(NimbraAppModelCertificatesTest, InstallReportsOnlyFailures) {
  model->installCertificate();
  ASSERT_EQ(services().installs.size(), 1u);
  EXPECT_EQ(services().installs[0].folder, environment.dataFolder.path());
  services().installs[0].completion(std::nullopt);
  EXPECT_FALSE(model->alertMessage().has_value());
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::unchecked());

  model->installCertificate();
  services().installs[1].completion(QStringLiteral("无法连接系统密钥环。"));
  EXPECT_EQ(model->alertMessage(), QStringLiteral("无法连接系统密钥环。"));

  environment.tunnel->folder.reset();
  model->setAlertMessage(std::nullopt);
  model->installCertificate();
  EXPECT_EQ(services().installs.size(), 2u);
  EXPECT_EQ(model->alertMessage()->toStdString(), ManagerError::appGroupUnavailable().localizedDescription());
}

TEST_F(NimbraAppModelCertificatesTest, RemovalFromTheDesktopStoresEndsInANotice) {
  model->openDeviceManagementSettings();
  ASSERT_EQ(services().trustStoreRemovals.size(), 1u);
  EXPECT_FALSE(model->alertMessage().has_value());
  services().trustStoreRemovals[0](QStringLiteral("已从浏览器证书库和系统证书库中移除 Nimbra Zorve Root CA。"));
  EXPECT_EQ(model->alertMessage(), QStringLiteral("已从浏览器证书库和系统证书库中移除 Nimbra Zorve Root CA。"));
  // A notice that arrives after the model is gone goes nowhere.
  model->openDeviceManagementSettings();
  auto late = services().trustStoreRemovals[1];
  model.reset();
  late(QStringLiteral("late"));
}

TEST_F(NimbraAppModelCertificatesTest, SystemStoreCommandsOnlyWithoutTheHelper) {
  EXPECT_EQ(model->certificateSystemStoreCommands(false),
            QStringList{QString::fromStdString("install " + environment.dataFolder.path().string())});
  EXPECT_EQ(model->certificateSystemStoreCommands(true), QStringList{QStringLiteral("remove")});
  services().helperInstalled = true;
  EXPECT_TRUE(model->certificateSystemStoreCommands(false).isEmpty());
  EXPECT_TRUE(model->certificateSystemStoreCommands(true).isEmpty());
}

TEST_F(NimbraAppModelCertificatesTest, KeyringManagerThatCannotOpenLeavesANotice) {
  model->openKeychainAccess();
  EXPECT_FALSE(model->alertMessage().has_value());
  services().keychainNotice = QStringLiteral("没有找到");
  model->openKeychainAccess();
  EXPECT_EQ(model->alertMessage(), QStringLiteral("没有找到"));
  EXPECT_EQ(services().keychainOpens, 2);
}

}  // namespace
}  // namespace nimbra
