// The certificates page over the model and the desktop's own certificate services: the root goes
// into a real NSS database in a home folder of the test, its key into gnome-keyring on a private
// bus, and the system store (a private ca-certificates tree) has no administrator's helper to
// reach it, as on a desktop without pkexec. What the trust steps say after each operation is
// what certutil finds in the stores, without anyone pressing "检查信任状态".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/DesktopCertificateServices.h"
#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/PathRefusalText.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/RootCertificateSecretStore.h"
#include "localization/Localization.h"
#include "platform/ProcessRunner.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/CaCertificatesTree.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/RootCertificateFixtures.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/ui/certificates/RecordingPageHost.h"
#include "ui/certificates/CertificateManagerSheet.h"
#include "ui/certificates/CertificateStoreNotice.h"
#include "ui/certificates/CertificateView.h"
#include "ui/kit/NimbraButton.h"

namespace nimbra {
namespace {

using C = CertificateConfirmation;
using Kind = CertificateTrustState::Kind;
using Operation = CertificateStoreReport::Operation;

class CertificatesPageTrustStoresTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    keyring = testing::PrivateSecretService::start(&reason).release();
    if (!keyring) skipReason = new std::string(reason);
  }
  static void TearDownTestSuite() {
    delete keyring;
    keyring = nullptr;
  }

  void SetUp() override {
    if (!keyring) GTEST_SKIP() << "No Secret Service for this test: " << *skipReason;
    if (!testing::certutilProgram() || !testing::CaCertificatesTree::available()) {
      GTEST_SKIP() << "certutil (libnss3-tools) or update-ca-certificates is not installed";
    }
    setInterfaceLanguage("zh-Hans");
    placeCertutilFirstOnThePath(*testing::certutilProgram());
    // The root's key goes to the Secret Service of the private bus.
    tls::setRootCertificateSecretStore(nullptr);
    nb_tls_mitm_forget_ca();

    DesktopCertificateServicesConfiguration configuration;
    configuration.trustStores.home = home.path();
    configuration.trustStores.certutil = findExecutableOnPath("certutil");
    configuration.trustStores.systemStore = {systemStore.bundleFile(), systemStore.etcCertsFolder(),
                                             systemStore.localFolder()};
    configuration.systemHelper.pkexec = home / "no-pkexec";
    configuration.systemHelper.helper = home / "no-helper";
    configuration.secretStore = tls::makeSecretServiceRootCertificateStore;
    auto dependencies = environment.dependencies();
    dependencies.certificates =
        std::make_shared<DesktopCertificateServices>(environment.mainThread, environment.launcher, configuration);
    model = std::make_unique<NimbraAppModel>(dependencies);
    model->start();
    environment.pump();
    view = std::make_unique<CertificateView>(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
    view->resize(1100, 900);
    view->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    view.reset();
    model.reset();
    nb_tls_mitm_forget_ca();
  }

  // certutil as the application finds it, first on the PATH: a stand-in that hands every call to
  // the real one, except printing a certificate by its nickname while `failing()` is there.
  void placeCertutilFirstOnThePath(const std::filesystem::path& real) {
    std::ofstream(tools / "certutil") << "#!/bin/sh\n"
                                         "if [ -e '" << failing().string() << "' ] && [ \"$1\" = -L ]; then\n"
                                         "  for argument in \"$@\"; do\n"
                                         "    if [ \"$argument\" = -n ]; then\n"
                                         "      echo 'certutil: function failed: SEC_ERROR_BAD_DATABASE: security library: bad database.' >&2\n"
                                         "      exit 255\n"
                                         "    fi\n"
                                         "  done\n"
                                         "fi\n"
                                         "exec '" << real.string() << "' \"$@\"\n";
    ::chmod((tools / "certutil").c_str(), 0755);
    const char* inherited = std::getenv("PATH");
    path.emplace("PATH", tools.path().string() + ":" + (inherited ? inherited : "/usr/bin:/bin"));
    ASSERT_EQ(findExecutableOnPath("certutil"), tools / "certutil");
  }
  std::filesystem::path failing() const { return tools / "fail-printing"; }

  // Confirms the one confirmation the page asked for, as the window's confirm button does.
  void confirm(C expected) {
    QCoreApplication::processEvents();  // a sheet's request comes on a later turn
    ASSERT_EQ(host.cases(), std::vector<C>{expected});
    host.confirmLast();
  }
  // Until the services' work has come back to the main thread and `done` holds.
  bool waitFor(const std::function<bool()>& done) {
    return environment.pumpUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        std::chrono::seconds(120));
  }
  bool waitForTrust(Kind kind) {
    return waitFor([&] { return model->certificateTrustState().kind() == kind; });
  }
  bool waitForReport(Operation operation) {
    return waitFor([&] {
      const auto& report = model->certificateStoreReport();
      return report && report->operation == operation;
    });
  }

  // The trust flags certutil lists for the root in the user's database; empty when it is not there.
  std::string userDatabaseTrust() const {
    if (!std::filesystem::exists(home / ".pki/nssdb")) return {};
    std::istringstream listing(testing::listNssDatabase(home / ".pki/nssdb"));
    for (std::string line; std::getline(listing, line);) {
      if (line.find("Nimbra Zorve Root CA") == std::string::npos) continue;
      // "<nickname>   C,,": the flags are the last word.
      std::istringstream words(line);
      std::string last;
      for (std::string word; words >> word;) last = word;
      return last;
    }
    return {};
  }

  // The notice's row of the user's database: "<store>：<outcome>".
  QString userDatabaseRow() const {
    for (const auto& row : view->storeNotice()->rows())
      if (row.startsWith(qt::localizedFormat("用户证书库 %@", QStringLiteral("~/.pki/nssdb")))) return row;
    return {};
  }
  std::string storedKey() const {
    const auto read = tls::makeSecretServiceRootCertificateStore()->read(tls::kRootCertificateAccount);
    return read.status == tls::SecretStoreStatus::ok ? read.data : std::string();
  }
  std::map<std::string, std::string> dataFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(environment.dataFolder.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  // Generates and installs the root through the page, up to the browsers' trust.
  void installThroughThePage() {
    QTest::mouseClick(view->installButton(), Qt::LeftButton);
    confirm(C::generateCertificate);
    ASSERT_TRUE(waitForTrust(Kind::trusted)) << to_string(model->certificateTrustState());
    ASSERT_EQ(userDatabaseTrust(), "C,,");
  }

  // Every text the page and its open sheet show.
  QStringList shownTexts() const {
    QStringList texts;
    for (const QLabel* label : view->findChildren<QLabel*>())
      if (label->isVisibleTo(view.get())) texts << label->text();
    return texts;
  }

  static inline testing::PrivateSecretService* keyring = nullptr;
  static inline std::string* skipReason = nullptr;
  testing::TemporaryFolder tools;
  std::optional<testing::ScopedEnvironmentVariable> path;
  testing::TemporaryFolder home;
  testing::CaCertificatesTree systemStore;
  test::AppModelTestEnvironment environment;
  test::RecordingPageHost host;
  std::unique_ptr<NimbraAppModel> model;
  std::unique_ptr<CertificateView> view;
};

TEST_F(CertificatesPageTrustStoresTest, TheStepsShowWhatTheStoresHoldAfterEachOperation) {
  const QString notFound = qt::localized("尚未在浏览器证书库或系统证书库中找到证书");
  const QString found = qt::localized("已在浏览器证书库或系统证书库中找到证书");
  const QString trustedByTheBrowsers = qt::localized("浏览器证书库已信任；系统证书库尚未信任");
  EXPECT_EQ(model->certificateTrustState().kind(), Kind::filesMissing);
  EXPECT_EQ(view->step(2).detail, notFound);

  // Generate / install: the browsers' database trusts the root; the system store is left alone.
  QTest::mouseClick(view->installButton(), Qt::LeftButton);
  confirm(C::generateCertificate);
  ASSERT_TRUE(waitForTrust(Kind::trusted)) << to_string(model->certificateTrustState());
  EXPECT_EQ(userDatabaseTrust(), "C,,");
  EXPECT_EQ(to_string(model->certificateTrustState()),
            to_string(CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers)));
  EXPECT_TRUE(view->step(2).done);
  EXPECT_EQ(view->step(2).detail, found);
  EXPECT_EQ(view->step(3).detail, trustedByTheBrowsers);
  EXPECT_EQ(view->captionText(), qt::localized("证书安装文件已生成 · 浏览器证书库已信任，系统证书库尚未信任"));
  // The report beside them says why the system store stayed as it was; nothing says the system
  // trusts the root, on the page or in the manager.
  ASSERT_TRUE(model->certificateStoreReport());
  EXPECT_TRUE(view->storeNotice()->rows().contains(
      qt::localizedFormat("系统证书库 %@", QString::fromStdString(systemStore.localFolder().string())) +
      qt::localized("：") + qt::localized("未更改：没有找到 pkexec 或管理员授权助手")))
      << view->storeNotice()->rows().join(u'\n').toStdString();
  QTest::mouseClick(view->managerButton(), Qt::LeftButton);
  ASSERT_TRUE(view->managerSheet());
  EXPECT_EQ(view->managerSheet()->subtitle(), qt::localized("已安装并受浏览器证书库信任"));
  const QStringList texts = shownTexts();
  for (const char* claim : {"系统已设置为始终信任", "已安装并受系统信任", "仍需在系统中手动设为始终信任"}) {
    EXPECT_FALSE(texts.join(u'\n').contains(qt::localized(claim))) << claim;
  }

  // Taking the root out of the stores (the manager's button): not found any more.
  QTest::mouseClick(view->managerSheet()->trustStoreButton(), Qt::LeftButton);
  confirm(C::finishSystemRootCertificateRemoval);
  ASSERT_TRUE(waitForReport(Operation::removal));
  ASSERT_TRUE(waitForTrust(Kind::notInstalled)) << to_string(model->certificateTrustState());
  EXPECT_EQ(userDatabaseTrust(), "");
  EXPECT_FALSE(view->step(2).done);
  EXPECT_EQ(view->step(2).detail, notFound);
  EXPECT_FALSE(view->step(3).done);

  // Reinstalling brings it back; removing the in-app material and then the root from the stores
  // leaves nothing found either.
  QTest::mouseClick(view->installButton(), Qt::LeftButton);
  confirm(C::reinstallCertificate);
  ASSERT_TRUE(waitForTrust(Kind::trusted)) << to_string(model->certificateTrustState());
  EXPECT_EQ(view->step(2).detail, found);
  EXPECT_EQ(view->step(3).detail, trustedByTheBrowsers);
  QTest::mouseClick(view->managerButton(), Qt::LeftButton);
  QTest::mouseClick(view->managerSheet()->deleteButton(), Qt::LeftButton);
  confirm(C::removeLocalCertificate);
  ASSERT_TRUE(waitFor([&] { return !model->certificatePrivateKeyAvailable() && !model->certificateProfileExists(); }));
  EXPECT_TRUE(waitFor([&] {
    environment.advance(std::chrono::milliseconds(80));
    return !host.requests.empty();
  }));
  confirm(C::finishSystemRootCertificateRemoval);
  ASSERT_TRUE(waitForReport(Operation::removal));
  EXPECT_TRUE(model->certificateStoreReport()->complete());
  EXPECT_EQ(userDatabaseTrust(), "");
  EXPECT_FALSE(view->step(1).done);
  EXPECT_FALSE(view->step(2).done);
  EXPECT_EQ(view->step(2).detail, notFound);
}

// The data folder made read-only by its user: the removal of the in-app material is refused before
// anything goes. The key stays in the keyring, the files stay as they were, and the page and the
// manager go on showing a certificate with its key, as it is.
TEST_F(CertificatesPageTrustStoresTest, AReadOnlyDataFolderRefusesTheMaterialRemovalBeforeTheKeyGoes) {
  installThroughThePage();
  const std::string key = storedKey();
  ASSERT_FALSE(key.empty());
  const auto files = dataFiles();
  ASSERT_EQ(files.size(), 3u);
  const auto folder = environment.dataFolder.path();
  ::chmod(folder.c_str(), 0500);

  QTest::mouseClick(view->managerButton(), Qt::LeftButton);
  QTest::mouseClick(view->managerSheet()->deleteButton(), Qt::LeftButton);
  confirm(C::removeLocalCertificate);
  ASSERT_TRUE(waitFor([&] { return model->alertMessage().has_value(); }));
  ::chmod(folder.c_str(), 0700);

  const std::string why = "无法使用 Nimbra Zorve 的数据文件夹“" + PathRefusalText::displayedPath(folder) + "”：它是只读的。";
  EXPECT_EQ(model->alertMessage()->toStdString(), "部分证书材料未能移除：\nNimbra-Root-CA.cer：" + why +
                                                      "\nNimbra-Root-CA.mobileconfig：" + why + "\nNimbra-Root-CA.crt：" + why);
  EXPECT_EQ(storedKey(), key) << "the key stays in the keyring";
  EXPECT_EQ(dataFiles(), files) << "the files stay as they were";
  EXPECT_TRUE(model->certificatePrivateKeyAvailable());
  EXPECT_EQ(to_string(model->certificateTrustState()),
            to_string(CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers)));
  QTest::mouseClick(view->managerButton(), Qt::LeftButton);
  ASSERT_TRUE(view->managerSheet());
  EXPECT_TRUE(view->managerSheet()->card(1).condition) << "the key is shown as kept";
  EXPECT_TRUE(host.requests.empty()) << "no next step of a removal that did not happen";
}

// certutil that fails to print the root by its nickname (a busy or damaged database; here the
// stand-in first on the PATH fails only that call) tells nothing about the root: removing it from
// the stores says the user's database was left as it is, and why, and the trust shown is that the
// database could not be read, never that the root is not installed. It is still there.
TEST_F(CertificatesPageTrustStoresTest, ARootCertutilCannotPrintIsNeitherSaidRemovedNorAbsent) {
  installThroughThePage();
  std::ofstream(failing()) << "";

  QTest::mouseClick(view->managerButton(), Qt::LeftButton);
  QTest::mouseClick(view->managerSheet()->trustStoreButton(), Qt::LeftButton);
  confirm(C::finishSystemRootCertificateRemoval);
  ASSERT_TRUE(waitForReport(Operation::removal));
  ASSERT_TRUE(waitFor([&] { return model->certificateTrustState().kind() != Kind::checking; }));

  const auto& report = *model->certificateStoreReport();
  EXPECT_FALSE(report.complete());
  EXPECT_EQ(report.title(), qt::localized("部分证书库仍保留 Nimbra Zorve Root CA"));
  EXPECT_EQ(userDatabaseRow(), qt::localizedFormat("用户证书库 %@", QStringLiteral("~/.pki/nssdb")) + qt::localized("：") +
                                   qt::localized("未更改：certutil 无法读出其中的证书"))
      << view->storeNotice()->rows().join(u'\n').toStdString();
  const auto database = home / ".pki/nssdb";
  EXPECT_EQ(model->certificateTrustState(),
            CertificateTrustState::unavailable(QString::fromStdString(
                "无法读取证书库“" + PathRefusalText::displayedPath(database) + "”：certutil 无法读出其中的证书。")))
      << to_string(model->certificateTrustState());
  std::filesystem::remove(failing());
  EXPECT_EQ(userDatabaseTrust(), "C,,") << "the root is still trusted there";
}

}  // namespace
}  // namespace nimbra
