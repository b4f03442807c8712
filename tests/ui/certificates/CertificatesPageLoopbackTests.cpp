// The certificates page over the real model, engine and desktop certificate services, on
// loopback: the root is generated and installed into a home folder of the test, decryption is
// switched on, and the scope lists decide which of two names of the same origin is decrypted.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include <QLineEdit>
#include <QTest>

#include "app/DesktopCertificateServices.h"
#include "app/NimbraAppModel.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/RootCertificateSecretStore.h"
#include "localization/Localization.h"
#include "platform/Base64.h"
#include "tests/engine/tls/InMemoryRootCertificateStore.h"
#include "tests/engine/tls/SharedRootCertificateStore.h"
#include "tests/support/CaCertificatesTree.h"
#include "tests/support/CurlCommand.h"
#include "tests/support/LoopbackTlsOrigin.h"
#include "tests/support/RootCertificateFixtures.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/FakeDesktop.h"
#include "tests/support/app/LiveCaptureModel.h"
#include "tests/ui/certificates/RecordingPageHost.h"
#include "ui/certificates/CertificateStoreNotice.h"
#include "ui/certificates/CertificateView.h"
#include "ui/certificates/ScopeSection.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraSwitch.h"

namespace nimbra {
namespace {

using Json = nlohmann::json;
using Kind = CertificateTrustState::Kind;
using Status = TunnelManager::Status;

std::string decodedPayload(const Json& line) {
  if (!line.contains("payloadBase64")) return {};
  const auto bytes = base64Decode(line["payloadBase64"].get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(CertificatesPageLoopback, AllowedNameIsDecryptedAndTheBypassedAddressIsTunnelled) {
  if (!testing::certutilProgram() || !testing::CaCertificatesTree::available()) {
    GTEST_SKIP() << "certutil (libnss3-tools) or update-ca-certificates is not installed";
  }
  setInterfaceLanguage("zh-Hans");
  // Capture runs for real; the desktop proxy settings stay in memory.
  test::useInMemoryDesktopProxySettings();
  testing::TemporaryFolder home;
  testing::CaCertificatesTree systemStore;
  testing::LoopbackTlsOrigin origin(home.path());
  // The proxy checks the origin against the system's roots; the origin's own authority is one here.
  ::setenv("SSL_CERT_FILE", origin.certificateAuthorityFile().c_str(), 1);

  auto secrets = std::make_shared<tls::testing::InMemoryRootCertificateStore>();
  tls::setRootCertificateSecretStore(std::make_shared<tls::testing::SharedRootCertificateStore>(secrets));
  nb_tls_mitm_forget_ca();

  test::LiveCaptureModel live;
  const auto port = live.port();
  ASSERT_NE(port, 0);

  auto launcher = std::make_shared<test::FakeDesktopLauncher>();
  DesktopCertificateServicesConfiguration configuration;
  configuration.trustStores.home = home.path();
  configuration.trustStores.certutil = testing::certutilProgram();
  configuration.trustStores.systemStore = {systemStore.bundleFile(), systemStore.etcCertsFolder(), systemStore.localFolder()};
  configuration.systemHelper.pkexec = home / "no-pkexec";
  configuration.systemHelper.helper = home / "no-helper";
  configuration.secretStore = [secrets] { return std::make_unique<tls::testing::SharedRootCertificateStore>(secrets); };

  NimbraAppModel& model =
      live.makeModel(std::make_shared<DesktopCertificateServices>(live.mainThread(), launcher, configuration), launcher);
  model.setEnableMacOSProxy(false);
  model.start();
  const auto folder = TunnelManager::appGroupContainerURL();
  ASSERT_TRUE(folder);

  test::RecordingPageHost host;
  auto view = std::make_unique<CertificateView>(NimbraPageContext{model, host, model.scheduler()}, nullptr);
  view->resize(960, 722);
  view->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(model.certificateTrustState().kind(), Kind::filesMissing);

  // Generate / install, confirmed: the root goes into the NSS database of the test's home.
  QTest::mouseClick(view->installButton(), Qt::LeftButton);
  ASSERT_EQ(host.cases(), std::vector<CertificateConfirmation>{CertificateConfirmation::generateCertificate});
  host.confirmLast();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(*folder / "Nimbra-Root-CA.crt"); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.certificateProfileExists(); }, 30000));
  // The installation ends with the trust check: no check to ask for by hand.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.certificateTrustState().kind() == Kind::trusted; }, 30000))
      << to_string(model.certificateTrustState());
  EXPECT_TRUE(view->step(3).done);
  // Without the administrator's helper the page names the system store as left unchanged, with
  // the commands that do its part by hand; the user's database counts as trusted.
  ASSERT_TRUE(model.certificateStoreReport());
  const auto& changes = model.certificateStoreReport()->changes;
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes.front().outcome, trust::TrustStoreChange::Outcome::changed);
  EXPECT_EQ(changes.back().store, trust::TrustStoreChange::Store::systemStore);
  EXPECT_EQ(changes.back().outcome, trust::TrustStoreChange::Outcome::toolMissing);
  EXPECT_FALSE(view->storeNotice()->isHidden());
  EXPECT_EQ(view->storeNotice()->commandsText(), model.certificateSystemStoreCommands(false).commands.join(u'\n'));
  EXPECT_FALSE(model.alertMessage());

  // Scope: 127.0.0.1 through the editor in both lists (the bypass list wins), and "localhost" as
  // a stored setting (a single-label name is no entry the editor accepts).
  auto& scope = *view->scopeSection();
  auto addThroughEditor = [&](ScopeMode mode, const char* text) {
    scope.selectScopeMode(mode);
    scope.setAddingScopeValue(true);
    QTest::keyClicks(scope.editor()->field(), text);
    ASSERT_TRUE(scope.editor()->addButton()->isEnabled()) << scope.editor()->hintText().toStdString();
    QTest::mouseClick(scope.editor()->addButton(), Qt::LeftButton);
  };
  addThroughEditor(ScopeMode::allowlist, "127.0.0.1");
  addThroughEditor(ScopeMode::bypass, "127.0.0.1");
  EXPECT_EQ(model.mitmBypassList(), QStringList{"127.0.0.1/32"});
  model.setMitmAllowlist(model.mitmAllowlist() + QStringList{"localhost"});
  model.saveCaptureSettings();
  EXPECT_EQ(model.mitmAllowlist(), (QStringList{"127.0.0.1/32", "localhost"}));

  QTest::mouseClick(view->decryptionSwitch(), Qt::LeftButton);
  host.confirmLast();
  ASSERT_TRUE(model.enableMITM());

  model.toggleCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::connected; }, 15000))
      << model.alertMessage().value_or("no message").toStdString();
  EXPECT_FALSE(view->decryptionSwitch()->isEnabled());

  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  const std::string originPort = std::to_string(origin.port());
  // localhost is decrypted: the client sees our root's leaf, and the origin still answers.
  const auto decrypted = testing::runCurl({"-sS", "--max-time", "15", "--noproxy", "", "--cacert",
                                           (*folder / "Nimbra-Root-CA.crt").string(), "-x", proxy, "--data-binary",
                                           "decrypted-body-7319", "https://localhost:" + originPort + "/allowed"});
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.standardError;
  EXPECT_EQ(decrypted.standardOutput, "decrypted-body-7319");
  // 127.0.0.1 is bypassed: the client sees the origin's own certificate through the tunnel.
  const auto tunnelled = testing::runCurl({"-sS", "--max-time", "15", "--noproxy", "", "--cacert",
                                           origin.certificateAuthorityFile().string(), "-x", proxy, "--data-binary",
                                           "tunnelled-body-5521", "https://127.0.0.1:" + originPort + "/bypassed"});
  ASSERT_EQ(tunnelled.exitCode, 0) << tunnelled.standardError;
  EXPECT_EQ(tunnelled.standardOutput, "tunnelled-body-5521");

  model.toggleCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == Status::disconnected; }, 15000));

  std::string localhostPlaintext;
  bool localhostDecrypted = false;
  bool addressDecrypted = false;
  std::string addressBytes;
  std::ifstream in(*folder / TunnelManager::kCaptureFileName);
  for (std::string text; std::getline(in, text);) {
    const auto line = Json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.contains("remoteHost")) continue;
    if (line["captureType"] == "capture-summary") continue;
    const bool isDecrypted = line.value("decrypted", false);
    if (line["remoteHost"] == "localhost") {
      localhostDecrypted = localhostDecrypted || isDecrypted;
      if (line["captureType"] == "https-plaintext") localhostPlaintext += decodedPayload(line);
    } else if (line["remoteHost"] == "127.0.0.1" && line.value("remotePort", 0) == origin.port()) {
      addressDecrypted = addressDecrypted || isDecrypted;
      addressBytes += decodedPayload(line);
    }
  }
  EXPECT_TRUE(localhostDecrypted);
  EXPECT_NE(localhostPlaintext.find("POST /allowed HTTP/1.1"), std::string::npos) << "the request as plaintext";
  EXPECT_NE(localhostPlaintext.find("decrypted-body-7319"), std::string::npos);
  EXPECT_FALSE(addressDecrypted);
  EXPECT_FALSE(addressBytes.empty()) << "the tunnel's bytes are recorded";
  EXPECT_EQ(addressBytes.find("tunnelled-body-5521"), std::string::npos) << "only encrypted bytes for the bypassed address";

  view.reset();
  live.destroyModel();
  nb_tls_mitm_forget_ca();
  tls::setRootCertificateSecretStore(nullptr);
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace nimbra
