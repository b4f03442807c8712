#include <gtest/gtest.h>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/PathRefusalText.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;
using Kind = CertificateTrustState::Kind;
using test::AppModelTestEnvironment;
using Evaluation = CertificateServices::TrustEvaluation;

class NimbraAppModelCertificatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = environment.makeModel();
    model->start();
    environment.pump();
  }
  void writeCertificate() { testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.cer", "DER bytes"); }

  AppModelTestEnvironment environment;
  std::unique_ptr<NimbraAppModel> model;
};

TEST_F(NimbraAppModelCertificatesTest, ACheckWithoutTheCertificateFileIsFilesMissingAtOnce) {
  testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.mobileconfig", "profile");
  EXPECT_TRUE(model->certificateProfileExists());
  model->checkCertificateTrust();
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::filesMissing());
  EXPECT_FALSE(model->certificatePrivateKeyAvailable());
  EXPECT_TRUE(environment.certificates->evaluations.empty());
}

// A certificate file, or a data folder, that cannot be read is no certificate not generated yet:
// the check says at once which file or folder and why, and asks no store; so does a capture start
// with decryption on, which then starts without it. The installation file is not said to be
// missing either.
TEST(NimbraAppModelCertificates, ACertificateThatCannotBeReadIsUnavailableWithWhyNotMissing) {
  const auto fileWords = [](const std::filesystem::path& file, const char* why) {
    return QString::fromStdString("无法读取文件“" + PathRefusalText::displayedPath(file) + "”：" + why);
  };
  const auto folderWords = QString::fromStdString(test::FakeCaptureTunnel::unavailableDataFolderError().localizedDescription());
  using Folder = const std::filesystem::path&;
  const struct {
    const char* what;
    std::function<void(AppModelTestEnvironment&)> arrange;
    std::function<QString(Folder)> certificateWords;
    std::function<std::optional<QString>(Folder)> profileWords;  // none: the installation file is told as missing
  } cases[] = {
      {"a folder in the certificate file's place",
       [](AppModelTestEnvironment& e) { std::filesystem::create_directory(e.dataFolder / "Nimbra-Root-CA.cer"); },
       [&](Folder f) { return fileWords(f / "Nimbra-Root-CA.cer", "这个位置是一个文件夹，不是文件"); },
       [](Folder) { return std::nullopt; }},
      {"links in the files' places",
       [](AppModelTestEnvironment& e) {
         testing::replaceFile(e.dataFolder / "elsewhere.cer", "DER bytes");
         std::filesystem::create_symlink(e.dataFolder / "elsewhere.cer", e.dataFolder / "Nimbra-Root-CA.cer");
         std::filesystem::create_symlink(e.dataFolder / "elsewhere.cer", e.dataFolder / "Nimbra-Root-CA.mobileconfig");
       },
       [&](Folder f) { return fileWords(f / "Nimbra-Root-CA.cer", "它是一个符号链接"); },
       [&](Folder f) { return std::optional(fileWords(f / "Nimbra-Root-CA.mobileconfig", "它是一个符号链接")); }},
      {"files no one may read",
       [](AppModelTestEnvironment& e) {
         for (const char* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.mobileconfig"}) {
           testing::replaceFile(e.dataFolder / name, "bytes");
           std::filesystem::permissions(e.dataFolder / name, std::filesystem::perms::none);
         }
       },
       [&](Folder f) { return fileWords(f / "Nimbra-Root-CA.cer", "没有访问它的权限"); },
       [&](Folder f) { return std::optional(fileWords(f / "Nimbra-Root-CA.mobileconfig", "没有访问它的权限")); }},
      {"the data folder refused", [](AppModelTestEnvironment& e) { e.tunnel->folder.reset(); },
       [&](Folder) { return folderWords; }, [&](Folder) { return std::optional(folderWords); }},
  };
  for (const auto& c : cases) {
    for (const bool captureStart : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (captureStart ? ", a capture start" : ", a check"));
      AppModelTestEnvironment environment;
      const auto folder = environment.dataFolder.path();
      c.arrange(environment);
      auto model = environment.makeModel();
      model->setEnableMITM(true);
      model->start();
      environment.pump();
      NimbraAppModel::CertificateProfileLookup lookup;
      {
        // Permissions stop an ordinary user, as they stop the window's user.
        testing::AsOrdinaryUser user({folder});
        lookup = model->lookUpCertificateProfile();
        if (captureStart) {
          model->toggleCapture();
        } else {
          model->checkCertificateTrust();
        }
      }
      environment.pump();
      EXPECT_EQ(model->certificateTrustState().detail(), c.certificateWords(folder));
      EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::unavailable(c.certificateWords(folder)));
      EXPECT_FALSE(model->certificatePrivateKeyAvailable());
      EXPECT_TRUE(environment.certificates->evaluations.empty()) << "no store is asked";
      if (captureStart) {
        ASSERT_EQ(environment.tunnel->starts.size(), 1u);
        EXPECT_FALSE(environment.tunnel->starts[0].enableMITM) << "capture starts without decryption";
      }
      EXPECT_FALSE(lookup.exists);
      EXPECT_EQ(lookup.unreadable, c.profileWords(folder));
    }
  }
}

// The words of a certificate that cannot be read are the window's, in each of its languages.
TEST_F(NimbraAppModelCertificatesTest, ACertificateThatCannotBeReadIsToldInTheWindowsLanguage) {
  const auto certificate = environment.dataFolder / "Nimbra-Root-CA.cer";
  std::filesystem::create_directory(certificate);
  const auto file = PathRefusalText::displayedPath(certificate);
  const struct {
    const char* language;
    std::string words;
  } cases[] = {
      {"zh-Hans", "无法读取文件“" + file + "”：这个位置是一个文件夹，不是文件"},
      {"en", "Could not read the file “" + file + "”: there is a folder in its place, not a file"},
      {"ja", "ファイル“" + file + "”を読み込めませんでした：その場所にあるのはファイルではなくフォルダー"},
      {"ko", "파일 “" + file + "”을(를) 읽을 수 없습니다: 그 위치에 파일이 아닌 폴더가 있음"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setInterfaceLanguage(c.language);
    model->checkCertificateTrust();
    EXPECT_EQ(model->certificateTrustState().detail().toStdString(), c.words);
    EXPECT_EQ(model->certificateTrustState().title(), qt::localized("无法读取信任状态"));
  }
  setInterfaceLanguage("zh-Hans");
}

TEST_F(NimbraAppModelCertificatesTest, ACheckShowsCheckingThenTheAnswer) {
  writeCertificate();
  model->checkCertificateTrust();
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::checking());
  ASSERT_EQ(environment.certificates->evaluations.size(), 1u);
  EXPECT_EQ(environment.certificates->evaluations[0].certificate, QByteArray("DER bytes"));
  environment.certificates->evaluations[0].completion(Evaluation{CertificateTrustState::trusted(), true});
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::trusted());
  EXPECT_TRUE(model->certificatePrivateKeyAvailable());
}

TEST_F(NimbraAppModelCertificatesTest, ACheckStartedBeforeARemovalNeverPublishesOverIt) {
  writeCertificate();
  model->setEnableMITM(true);
  model->checkCertificateTrust();
  bool removed = false;
  model->removeLocalCertificateMaterial([&](bool result) { removed = result; });
  EXPECT_FALSE(model->enableMITM());
  EXPECT_EQ(UserDefaults::standard().boolValue(TunnelManager::kEnableMITMKey), false);
  ASSERT_EQ(environment.certificates->removals.size(), 1u);
  CertificateServices::RemovalOutcome outcome;
  outcome.removed = true;
  outcome.trustState = CertificateTrustState::filesMissing();
  environment.certificates->removals[0].completion(outcome);
  EXPECT_TRUE(removed);

  environment.certificates->evaluations[0].completion(Evaluation{CertificateTrustState::trusted(), true});
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::filesMissing());
  EXPECT_FALSE(model->certificatePrivateKeyAvailable());
}

TEST_F(NimbraAppModelCertificatesTest, RemovalIsRefusedWhileCaptureRunsConnectingIncluded) {
  model->toggleCapture();
  environment.pump();
  ASSERT_EQ(model->status(), Status::connecting);
  model->setEnableMITM(true);
  std::optional<bool> removed;
  model->removeLocalCertificateMaterial([&](bool result) { removed = result; });
  EXPECT_EQ(removed, false);
  EXPECT_EQ(model->alertMessage(), qt::localized("请先停止抓包，再删除 App 内证书材料。"));
  EXPECT_TRUE(model->enableMITM());
  EXPECT_TRUE(environment.certificates->removals.empty());
}

TEST_F(NimbraAppModelCertificatesTest, AFailedRemovalShowsItsMessageAndKeepsTheTrustState) {
  CertificateServices::RemovalOutcome outcome;
  outcome.message = QStringLiteral("key stayed");
  outcome.privateKeyAvailable = true;
  model->removeLocalCertificateMaterial();
  environment.certificates->removals[0].completion(outcome);
  EXPECT_EQ(model->alertMessage(), QStringLiteral("key stayed"));
  EXPECT_TRUE(model->certificatePrivateKeyAvailable());
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::unchecked());
}

TEST_F(NimbraAppModelCertificatesTest, DecryptionIsAskedForOnlyWithATrustedRoot) {
  struct Case {
    const char* name;
    bool enableMITM;
    bool certificateFile;
    std::optional<CertificateTrustState> answer;
    bool intercept;
    CertificateTrustState finalState;
  };
  const Case cases[] = {
      {"decryption off", false, true, std::nullopt, false, CertificateTrustState::unchecked()},
      {"no certificate file", true, false, std::nullopt, false, CertificateTrustState::filesMissing()},
      {"installed, not trusted", true, true, CertificateTrustState::installedNotTrusted(), false,
       CertificateTrustState::installedNotTrusted()},
      {"trusted", true, true, CertificateTrustState::trusted(), true, CertificateTrustState::trusted()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestEnvironment environment;
    if (c.certificateFile) testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.cer", "DER");
    auto model = environment.makeModel();
    model->setEnableMITM(c.enableMITM);
    model->start();
    environment.pump();
    model->toggleCapture();
    environment.pump();
    if (c.answer) model->toggleCapture();  // a second press while the trust is read starts nothing more
    if (c.answer) {
      ASSERT_EQ(environment.certificates->evaluations.size(), 1u);
      EXPECT_TRUE(environment.tunnel->starts.empty()) << "the start waits for the trust";
      environment.certificates->evaluations[0].completion(Evaluation{*c.answer, true});
    }
    ASSERT_EQ(environment.tunnel->starts.size(), 1u);
    EXPECT_EQ(environment.tunnel->starts[0].enableMITM, c.intercept);
    EXPECT_EQ(model->certificateTrustState(), c.finalState);
  }
}

TEST_F(NimbraAppModelCertificatesTest, InstallFailuresAndOpenNoticesReachTheNotice) {
  model->installCertificate();
  ASSERT_EQ(environment.certificates->installs.size(), 1u);
  EXPECT_EQ(environment.certificates->installs[0].folder, environment.dataFolder.path());
  environment.certificates->installs[0].completion({QStringLiteral("generation failed"), std::nullopt});
  EXPECT_EQ(model->alertMessage(), QStringLiteral("generation failed"));
  EXPECT_FALSE(model->certificateStoreReport());

  model->setAlertMessage(std::nullopt);
  environment.certificates->keychainNotice = QStringLiteral("no keyring manager");
  model->openKeychainAccess();
  EXPECT_EQ(model->alertMessage(), QStringLiteral("no keyring manager"));
  model->setAlertMessage(std::nullopt);

  environment.tunnel->folder.reset();
  model->installCertificate();
  EXPECT_EQ(model->alertMessage(), QString::fromStdString(test::FakeCaptureTunnel::unavailableDataFolderError().localizedDescription()));
  EXPECT_EQ(environment.certificates->installs.size(), 1u);
}

// Both orders: the check answering before the removal does, and after.
TEST_F(NimbraAppModelCertificatesTest, ACheckAnsweringBeforeTheRemovalEndsIsDroppedToo) {
  writeCertificate();
  model->checkCertificateTrust();
  model->removeLocalCertificateMaterial();
  environment.certificates->evaluations[0].completion(Evaluation{CertificateTrustState::trusted(), true});
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::checking());
  EXPECT_FALSE(model->certificatePrivateKeyAvailable());
  CertificateServices::RemovalOutcome outcome;
  outcome.removed = true;
  outcome.trustState = CertificateTrustState::filesMissing();
  environment.certificates->removals[0].completion(outcome);
  EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::filesMissing());
}

TEST_F(NimbraAppModelCertificatesTest, RemovalIsRefusedWhileConnectedOrReasserting) {
  for (const Status status : {Status::connected, Status::reasserting}) {
    environment.tunnel->setStatus(status);
    environment.pump();
    model->setAlertMessage(std::nullopt);
    std::optional<bool> removed;
    model->removeLocalCertificateMaterial([&](bool result) { removed = result; });
    EXPECT_EQ(removed, false);
    EXPECT_EQ(model->alertMessage(), qt::localized("请先停止抓包，再删除 App 内证书材料。"));
    EXPECT_TRUE(environment.certificates->removals.empty());
  }
}

TEST_F(NimbraAppModelCertificatesTest, NoticeOfTheDesktopStoresAfterTheModelIsGoneGoesNowhere) {
  model->openDeviceManagementSettings();
  auto late = environment.certificates->trustStoreRemovals.at(0);
  model.reset();
  late(CertificateStoreReport{});
}

CertificateStoreReport reportOf(CertificateStoreReport::Operation operation, trust::TrustStoreChange::Outcome system,
                                QStringList commands = {}) {
  using Store = trust::TrustStoreChange::Store;
  CertificateStoreReport report;
  report.operation = operation;
  report.changes = {{Store::userDatabase, "/home/u/.pki/nssdb", trust::TrustStoreChange::Outcome::changed, {}},
                    {Store::systemStore, "/usr/local/share/ca-certificates", system, {}}};
  report.systemStoreCommands = std::move(commands);
  return report;
}

// What an installation or removal did in each store stays on the page until it is dismissed or
// the next one starts, so an earlier run's result never stands for a run still waiting for its
// password dialog.
TEST_F(NimbraAppModelCertificatesTest, StoreReportsArePublishedUntilTheNextRunAndTheirCommandsCopied) {
  using Operation = CertificateStoreReport::Operation;
  using Outcome = trust::TrustStoreChange::Outcome;
  const QStringList commands{QStringLiteral("sudo install …"), QStringLiteral("sudo update-ca-certificates")};
  int announced = 0;
  QObject::connect(model.get(), &NimbraAppModel::certificateStoreReportChanged, [&] { ++announced; });

  model->installCertificate();
  const auto dismissed = reportOf(Operation::install, Outcome::dismissed, commands);
  environment.certificates->installs.at(0).completion({std::nullopt, dismissed});
  EXPECT_EQ(model->certificateStoreReport(), dismissed);
  EXPECT_FALSE(model->alertMessage()) << "the page shows the report, not the window's notice";
  EXPECT_EQ(announced, 1);
  model->copyCertificateStoreCommands();
  EXPECT_EQ(environment.clipboard->text, QStringLiteral("sudo install …\nsudo update-ca-certificates"));

  model->installCertificate();
  EXPECT_FALSE(model->certificateStoreReport()) << "cleared while the next installation runs";
  const auto trusted = reportOf(Operation::install, Outcome::changed);
  environment.certificates->installs.at(1).completion({std::nullopt, trusted});
  EXPECT_EQ(model->certificateStoreReport(), trusted);
  model->copyCertificateStoreCommands();
  EXPECT_EQ(environment.clipboard->writes, 1) << "nothing to copy without commands";

  model->openDeviceManagementSettings();
  EXPECT_FALSE(model->certificateStoreReport());
  ASSERT_EQ(environment.certificates->trustStoreRemovals.size(), 1u);
  const auto removal = reportOf(Operation::removal, Outcome::toolMissing, commands);
  environment.certificates->trustStoreRemovals[0](removal);
  EXPECT_EQ(model->certificateStoreReport(), removal);
  model->dismissCertificateStoreReport();
  EXPECT_FALSE(model->certificateStoreReport());
  EXPECT_EQ(announced, 6);
}

// A check whose certificate file is gone answers at once; a check that began earlier and answers
// later through the main thread must not overwrite that answer, whichever operation found the
// file missing.
TEST_F(NimbraAppModelCertificatesTest, AnOlderCheckAnsweringAfterTheFilesWentMissingIsDropped) {
  const std::pair<const char*, std::function<void(NimbraAppModel&)>> filesMissingBy[] = {
      {"a new check", [](NimbraAppModel& m) { m.checkCertificateTrust(); }},
      {"a capture start",
       [](NimbraAppModel& m) {
         m.setEnableMITM(true);
         m.toggleCapture();
       }},
  };
  for (const auto& [name, findMissing] : filesMissingBy) {
    SCOPED_TRACE(name);
    AppModelTestEnvironment environment;
    auto model = environment.makeModel();
    model->start();
    environment.pump();
    testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.cer", "DER bytes");
    model->checkCertificateTrust();
    ASSERT_EQ(environment.certificates->evaluations.size(), 1u);

    std::filesystem::remove(environment.dataFolder / "Nimbra-Root-CA.cer");
    findMissing(*model);
    environment.pump();
    EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::filesMissing());

    // The older check's answer arrives the way real services deliver it: posted to the main thread.
    environment.mainThread->post([completion = environment.certificates->evaluations[0].completion] {
      completion(Evaluation{CertificateTrustState::trusted(), true});
    });
    environment.pump();
    EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::filesMissing());
    EXPECT_FALSE(model->certificatePrivateKeyAvailable());
  }
}

// Installing and removing change the trust stores themselves, so each ends by reading them
// again: the trust shown afterwards is what the stores hold then, not what the last check found.
TEST_F(NimbraAppModelCertificatesTest, EveryOperationOnTheTrustStoresEndsWithATrustCheck) {
  using Operation = CertificateStoreReport::Operation;
  using Outcome = trust::TrustStoreChange::Outcome;
  const struct {
    const char* name;
    std::function<void()> start;
    std::function<void()> finish;
  } cases[] = {
      {"installation", [&] { model->installCertificate(); },
       [&] { environment.certificates->installs.back().completion({std::nullopt, reportOf(Operation::install, Outcome::changed)}); }},
      {"installation that failed before the stores", [&] { model->installCertificate(); },
       [&] { environment.certificates->installs.back().completion({QStringLiteral("generation failed"), std::nullopt}); }},
      {"removal from the stores", [&] { model->openDeviceManagementSettings(); },
       [&] { environment.certificates->trustStoreRemovals.back()(reportOf(Operation::removal, Outcome::changed)); }},
  };
  writeCertificate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What an earlier check found.
    model->checkCertificateTrust();
    environment.certificates->evaluations.back().completion(Evaluation{CertificateTrustState::notInstalled(), true});
    const auto checks = environment.certificates->evaluations.size();
    c.start();
    EXPECT_EQ(environment.certificates->evaluations.size(), checks) << "read only once the stores are changed";
    c.finish();
    ASSERT_EQ(environment.certificates->evaluations.size(), checks + 1);
    EXPECT_EQ(model->certificateTrustState(), CertificateTrustState::checking());
    const auto found = CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers);
    environment.certificates->evaluations.back().completion(Evaluation{found, true});
    EXPECT_EQ(to_string(model->certificateTrustState()), to_string(found));
  }
}

TEST_F(NimbraAppModelCertificatesTest, SystemStoreCommandsOnlyWithoutTheHelper) {
  using Commands = CertificateServices::SystemStoreCommands;
  EXPECT_EQ(model->certificateSystemStoreCommands(false),
            (Commands{{QString::fromStdString("install " + environment.dataFolder.path().string())}, std::nullopt}));
  EXPECT_EQ(model->certificateSystemStoreCommands(true), (Commands{{QStringLiteral("remove")}, std::nullopt}));
  environment.tunnel->folder.reset();
  // Without a data folder there are no commands to give, and the folder's refusal says why.
  EXPECT_EQ(model->certificateSystemStoreCommands(false),
            (Commands{{}, QString::fromStdString(test::FakeCaptureTunnel::unavailableDataFolderError().localizedDescription())}));
  environment.certificates->helperInstalled = true;
  EXPECT_EQ(model->certificateSystemStoreCommands(true), Commands{});
}

TEST(CertificateTrustStateTexts, EveryStateHasATitleAndTheReasonIsShownAsItIs) {
  for (const auto kind : {Kind::unchecked, Kind::checking, Kind::filesMissing, Kind::notInstalled,
                          Kind::installedNotTrusted, Kind::trusted}) {
    const CertificateTrustState state(kind);
    EXPECT_FALSE(state.title().isEmpty()) << to_string(kind);
    EXPECT_FALSE(state.detail().isEmpty()) << to_string(kind);
  }
  const auto unavailable = CertificateTrustState::unavailable(QStringLiteral("not a certificate"));
  EXPECT_EQ(unavailable.detail(), QStringLiteral("not a certificate"));
  EXPECT_NE(unavailable, CertificateTrustState::unavailable(QStringLiteral("other")));
  EXPECT_EQ(CertificateTrustState::trusted(), CertificateTrustState(Kind::trusted));
}

// The trust check reads the certificate, and the profile check looks for the profile, through the
// data folder as checked: the folder swapped right before the file's open, for a link to a folder
// holding another certificate and no profile, gives nothing of its own.
TEST_F(NimbraAppModelCertificatesTest, TheChecksUseTheFolderAsCheckedNotOneSwappedInRightBeforeTheOpen) {
  const auto data = environment.dataFolder / "nimbra-zorve";
  const auto elsewhere = environment.dataFolder / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const struct {
    const char* what;
    const char* file;
    std::function<void(NimbraAppModel&)> check;
  } cases[] = {
      {"trust check", "Nimbra-Root-CA.cer",
       [this](NimbraAppModel& m) {
         const auto before = environment.certificates->evaluations.size();
         m.checkCertificateTrust();
         ASSERT_EQ(environment.certificates->evaluations.size(), before + 1);
         EXPECT_EQ(environment.certificates->evaluations.back().certificate, QByteArray("DER bytes"));
       }},
      {"profile check", "Nimbra-Root-CA.mobileconfig",
       [](NimbraAppModel& m) { EXPECT_TRUE(m.certificateProfileExists()); }},
  };
  testing::replaceFile(elsewhere / "Nimbra-Root-CA.cer", "their DER");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto movedAway = environment.dataFolder / (std::string("moved-away-") + c.file);
    std::filesystem::create_directories(data);
    testing::replaceFile(data / "Nimbra-Root-CA.cer", "DER bytes");
    testing::replaceFile(data / "Nimbra-Root-CA.mobileconfig", "profile");
    environment.tunnel->folder = data;
    {
      testing::FolderSwapBeforeUse swap(data, elsewhere, movedAway, data / c.file);
      c.check(*model);
      EXPECT_TRUE(swap.swapped());
    }
    std::filesystem::remove(data);  // the link
  }
}

}  // namespace
}  // namespace nimbra
