#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <openssl/pem.h>

#include "app/DesktopCertificateServices.h"
#include "engine/PathRefusalText.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "localization/Localization.h"
#include "platform/FolderHandle.h"
#include "platform/ManualExecutor.h"
#include "platform/ProcessRunner.h"
#include "platform/trust/CertificateBytes.h"
#include "platform/trust/NssCertificateDatabase.h"
#include "platform/trust/RootCertificateIdentity.h"
#include "tests/engine/tls/InMemoryRootCertificateStore.h"
#include "tests/engine/tls/SharedRootCertificateStore.h"
#include "tests/support/CaCertificatesTree.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/RootCertificateFixtures.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/FakeDesktop.h"

namespace nimbra {
namespace {

using testing::addToNssDatabase;
using testing::CaCertificatesTree;
using testing::makeNssDatabase;
using testing::makeRootLikeCertificate;
using testing::TemporaryFolder;
using testing::TestIdentity;
using Outcome = trust::TrustStoreChange::Outcome;
using Store = trust::TrustStoreChange::Store;

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

QByteArray derBytes(X509* certificate) {
  const auto der = testing::derOf(certificate);
  return QByteArray(reinterpret_cast<const char*>(der.data()), static_cast<qsizetype>(der.size()));
}

bool anyFileHoldsAPrivateKey(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && readFile(entry.path()).find("PRIVATE KEY") != std::string::npos) return true;
  }
  return false;
}

// A desktop of its own: a home folder for the NSS databases, a ca-certificates tree, a pkexec
// that records its calls, and a secret store in memory.
class DesktopCertificateServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::certutilProgram() || !CaCertificatesTree::available()) {
      GTEST_SKIP() << "certutil (libnss3-tools) or update-ca-certificates is not installed";
    }
    setInterfaceLanguage("zh-Hans");
    secrets = std::make_shared<tls::testing::InMemoryRootCertificateStore>();
    tls::setRootCertificateSecretStore(std::make_shared<tls::testing::SharedRootCertificateStore>(secrets));
    nb_tls_mitm_forget_ca();
    std::filesystem::create_directories(home / ".mozilla/firefox/p.default");
    std::ofstream(home / ".mozilla/firefox/profiles.ini") << "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n";
    writeFakePkexec();
  }
  void TearDown() override {
    nb_tls_mitm_forget_ca();
    tls::setRootCertificateSecretStore(nullptr);
  }

  DesktopCertificateServicesConfiguration configuration() {
    DesktopCertificateServicesConfiguration configuration;
    configuration.trustStores.home = home.path();
    configuration.trustStores.certutil = testing::certutilProgram();
    configuration.trustStores.systemStore = {tree.bundleFile(), tree.etcCertsFolder(), tree.localFolder()};
    configuration.systemHelper.pkexec = tools / "pkexec";
    configuration.systemHelper.helper = tools / "nimbra-zorve-trust-helper";
    configuration.secretStore = [secrets = secrets] { return std::make_unique<tls::testing::SharedRootCertificateStore>(secrets); };
    return configuration;
  }
  std::unique_ptr<DesktopCertificateServices> makeServices() {
    return std::make_unique<DesktopCertificateServices>(mainThread, launcher, configuration());
  }

  // Records its calls and plays the helper's part against the private tree (the real helper would
  // write the machine's store).
  void writeFakePkexec() {
    std::filesystem::create_directories(tools.path());
    const auto local = tree.localFolder() / "nimbra-zorve-root-ca.crt";
    const auto update = tree.updateCommand();
    std::string updateLine = "'" + update.program.string() + "'";
    for (const auto& argument : update.arguments) updateLine += " '" + argument + "'";
    std::ofstream(tools / "pkexec") << "#!/bin/sh\n"
                                       "printf '%s\\n' \"$@\" >> '" << (tools / "calls").string() << "'\n"
                                       "case \"$2\" in\n"
                                       "  install) cat > '" << local.string() << "' ;;\n"
                                       "  remove) rm -f '" << local.string() << "' ;;\n"
                                       "esac\n"
                                       "exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin " << updateLine << " --fresh >/dev/null\n";
    std::ofstream(tools / "nimbra-zorve-trust-helper") << "#!/bin/sh\nexit 1\n";
    ::chmod((tools / "pkexec").c_str(), 0755);
    ::chmod((tools / "nimbra-zorve-trust-helper").c_str(), 0755);
  }
  std::string pkexecCalls() const { return readFile(tools / "calls"); }

  template <class Result>
  Result await(std::function<void(std::function<void(Result)>)> start) {
    std::optional<Result> result;
    start([&](Result value) { result = std::move(value); });
    // Completions come only through the main thread.
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(mainThread->runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    return result.value_or(Result{});
  }
  CertificateServices::TrustEvaluation evaluate(CertificateServices& services, QByteArray certificate) {
    return await<CertificateServices::TrustEvaluation>(
        [&](auto done) { services.evaluateTrust(std::move(certificate), std::move(done)); });
  }
  CertificateServices::InstallOutcome install(CertificateServices& services) {
    return await<CertificateServices::InstallOutcome>(
        [&](auto done) { services.installCertificate(data.path(), std::move(done)); });
  }
  // An installation that got as far as the stores: what it did there.
  CertificateStoreReport installReport(CertificateServices& services) {
    auto outcome = install(services);
    EXPECT_FALSE(outcome.errorMessage.has_value()) << outcome.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(outcome.report.has_value());
    return outcome.report.value_or(CertificateStoreReport{});
  }
  CertificateServices::RemovalOutcome removeLocal(CertificateServices& services) {
    return await<CertificateServices::RemovalOutcome>(
        [&](auto done) { services.removeLocalCertificateMaterial(data.path(), std::move(done)); });
  }
  CertificateStoreReport removeFromStores(CertificateServices& services) {
    return await<CertificateStoreReport>([&](auto done) { services.removeFromDesktopTrustStores(std::move(done)); });
  }
  // Each store of a report as "<store> <outcome>", the store named by its folder below the home
  // folder ("system" for the system store).
  std::vector<std::string> storeOutcomes(const CertificateStoreReport& report) const {
    static const char* const kOutcomes[] = {"changed", "alreadyDone", "toolMissing",  "dismissed",
                                            "notAuthorized", "failed", "noHomeFolder", "couldNotTell"};
    std::vector<std::string> lines;
    for (const auto& change : report.changes) {
      const std::string store = change.store == Store::systemStore ? std::string("system")
                                                                   : change.location.lexically_relative(home.path()).string();
      lines.push_back(store + " " + kOutcomes[static_cast<int>(change.outcome)]);
    }
    return lines;
  }

  std::filesystem::path userDatabase() const { return home / ".pki/nssdb"; }
  std::filesystem::path firefoxDatabase() const { return home / ".mozilla/firefox/p.default"; }

  std::shared_ptr<ManualExecutor> mainThread = std::make_shared<ManualExecutor>();
  std::shared_ptr<test::FakeDesktopLauncher> launcher = std::make_shared<test::FakeDesktopLauncher>();
  std::shared_ptr<tls::testing::InMemoryRootCertificateStore> secrets;
  TemporaryFolder home;
  TemporaryFolder data;
  TemporaryFolder tools;
  CaCertificatesTree tree;
};

TEST_F(DesktopCertificateServicesTest, TrustStateFollowsTheStoresThatHoldTheExactCertificate) {
  const TestIdentity ours = makeRootLikeCertificate();
  const TestIdentity sameSubjectOtherKey = makeRootLikeCertificate();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    CertificateTrustState expected;
  };
  const auto byBrowsers = CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers);
  const auto bySystem = CertificateTrustState::trusted(CertificateTrustState::TrustedBy::system);
  const auto addToUser = [&](X509* certificate, const char* trust) {
    makeNssDatabase(userDatabase());
    addToNssDatabase(userDatabase(), certificate, "Nimbra Zorve Root CA", trust);
  };
  const auto compileIntoSystem = [&](X509* certificate) {
    std::ofstream(tree.localFolder() / "nimbra-zorve-root-ca.crt") << testing::pemOf(certificate);
    ASSERT_TRUE(tree.update());
  };
  const Case cases[] = {
      {"nothing anywhere", [] {}, CertificateTrustState::notInstalled()},
      {"user database C,,", [&] { addToUser(ours.certificate.get(), "C,,"); }, byBrowsers},
      {"user database c,,", [&] { addToUser(ours.certificate.get(), "c,,"); }, CertificateTrustState::installedNotTrusted()},
      {"user database p", [&] { addToUser(ours.certificate.get(), "p,,"); }, CertificateTrustState::installedNotTrusted()},
      {"Firefox profile C,,",
       [&] {
         makeNssDatabase(firefoxDatabase());
         addToNssDatabase(firefoxDatabase(), ours.certificate.get(), "Nimbra Zorve Root CA", "C,,");
       },
       byBrowsers},
      {"system bundle", [&] { compileIntoSystem(ours.certificate.get()); }, bySystem},
      {"user database C,, and system bundle",
       [&] {
         addToUser(ours.certificate.get(), "C,,");
         compileIntoSystem(ours.certificate.get());
       },
       CertificateTrustState::trusted()},
      {"local folder, not compiled",
       [&] { std::ofstream(tree.localFolder() / "nimbra.crt") << ours.certificatePem(); },
       CertificateTrustState::installedNotTrusted()},
      {"distrusted for the user, trusted by the system",
       [&] {
         addToUser(ours.certificate.get(), "p,,");
         compileIntoSystem(ours.certificate.get());
       },
       bySystem},
      {"same subject, other key, trusted everywhere",
       [&] {
         addToUser(sameSubjectOtherKey.certificate.get(), "C,,");
         compileIntoSystem(sameSubjectOtherKey.certificate.get());
       },
       CertificateTrustState::notInstalled()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(userDatabase());
    std::filesystem::remove_all(firefoxDatabase());
    std::filesystem::create_directories(firefoxDatabase());
    for (const auto& entry : std::filesystem::directory_iterator(tree.localFolder())) std::filesystem::remove(entry);
    ASSERT_TRUE(tree.update(nullptr, true));
    c.arrange();
    auto services = makeServices();
    EXPECT_EQ(to_string(evaluate(*services, derBytes(ours.certificate.get())).state), to_string(c.expected));
  }
}

// A database that is there but left unread (below a folder others may write) may hold the root:
// when no store read trusts it, the check names that database and why rather than saying the root
// is not installed; a store that trusts it still says so.
TEST_F(DesktopCertificateServicesTest, ADatabaseLeftUnreadIsNamedWithWhyNotTakenForOneWithoutTheRoot) {
  const TestIdentity ours = makeRootLikeCertificate();
  TemporaryFolder top;
  const auto shared = top / "shared";
  const auto sharedHome = shared / "home";
  const auto database = sharedHome / ".pki/nssdb";
  makeNssDatabase(database);
  addToNssDatabase(database, ours.certificate.get(), "Nimbra Zorve Root CA", "C,,");
  std::filesystem::permissions(shared, static_cast<std::filesystem::perms>(0777));
  auto config = configuration();
  config.trustStores.home = sharedHome;
  DesktopCertificateServices services(mainThread, launcher, config);
  const QString words = QString::fromStdString("无法读取证书库“" + database.string() + "”：其他用户可以写入“" +
                                               shared.string() + "”，而它没有粘滞位。");
  EXPECT_EQ(evaluate(services, derBytes(ours.certificate.get())).state, CertificateTrustState::unavailable(words));

  std::ofstream(tree.localFolder() / "nimbra-zorve-root-ca.crt") << testing::pemOf(ours.certificate.get());
  ASSERT_TRUE(tree.update());
  EXPECT_EQ(to_string(evaluate(services, derBytes(ours.certificate.get())).state),
            to_string(CertificateTrustState::trusted(CertificateTrustState::TrustedBy::system)));
}

// A database certutil cannot open (damaged) may hold the root as well: when no other database
// trusts it, the check names that database rather than saying the root is not installed.
TEST_F(DesktopCertificateServicesTest, ADatabaseCertutilCannotOpenIsNamedNotTakenForOneWithoutTheRoot) {
  const TestIdentity ours = makeRootLikeCertificate();
  makeNssDatabase(userDatabase());
  std::ofstream(userDatabase() / "cert9.db", std::ios::trunc) << std::string(4096, 'x');
  makeNssDatabase(firefoxDatabase());
  auto services = makeServices();
  const QString words = QString::fromStdString("无法读取证书库“" + userDatabase().string() +
                                               "”：certutil 无法打开它，它可能已损坏。");
  EXPECT_EQ(to_string(evaluate(*services, derBytes(ours.certificate.get())).state),
            to_string(CertificateTrustState::unavailable(words)));

  addToNssDatabase(firefoxDatabase(), ours.certificate.get(), "Nimbra Zorve Root CA", "C,,");
  EXPECT_EQ(to_string(evaluate(*services, derBytes(ours.certificate.get())).state),
            to_string(CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers)));
}

TEST_F(DesktopCertificateServicesTest, BytesThatAreNoCertificateAreUnavailableWithTheReason) {
  auto services = makeServices();
  for (const QByteArray& garbage : {QByteArray("not a certificate"), QByteArray(), QByteArray(4096, '\x30')}) {
    const auto result = evaluate(*services, garbage);
    EXPECT_EQ(result.state, CertificateTrustState::unavailable(QStringLiteral("Nimbra Zorve 证书文件格式无效。")));
  }
}

TEST_F(DesktopCertificateServicesTest, KeyCountsAsStoredWhenFoundEvenIfLocked) {
  auto services = makeServices();
  const QByteArray certificate = derBytes(makeRootLikeCertificate().certificate.get());
  EXPECT_FALSE(evaluate(*services, certificate).privateKeyAvailable);
  secrets->items["device-root-ca-v2"] = "key and certificate";
  EXPECT_TRUE(evaluate(*services, certificate).privateKeyAvailable);
  secrets->state = tls::SecretStoreStatus::locked;
  EXPECT_TRUE(evaluate(*services, certificate).privateKeyAvailable);
  secrets->state = tls::SecretStoreStatus::unavailable;
  EXPECT_FALSE(evaluate(*services, certificate).privateKeyAvailable);
}

// What a browser on this desktop would do: verify the proxy's certificate for localhost against
// its own NSS database.
int verifyWithNss(const std::filesystem::path& database, const std::filesystem::path& leafPem) {
  const auto vfychain = findExecutableOnPath("vfychain");
  if (!vfychain) return -2;
  ProcessCommand command;
  command.program = *vfychain;
  command.arguments = {"-d", "sql:" + database.string(), "-u", "1", "-a", leafPem.string()};
  return runProcess(command).exitCode;
}

TEST_F(DesktopCertificateServicesTest, InstallMakesBrowsersTrustTheProxysCertificates) {
  if (!findExecutableOnPath("vfychain")) GTEST_SKIP() << "vfychain (libnss3-tools) is not installed";
  makeNssDatabase(firefoxDatabase());
  // An earlier generation trusted in Firefox: it goes, the new one takes its place.
  const TestIdentity earlier = makeRootLikeCertificate();
  addToNssDatabase(firefoxDatabase(), earlier.certificate.get(), "Nimbra Zorve Root CA 0000000000000000", "C,,");

  // The proxy's certificate authority and a leaf it issues for localhost.
  NBLocalMITMError error;
  ASSERT_TRUE(NBLocalMITMBridge::prepareCertificateInDirectory(data.path(), &error)) << error.localizedDescription;
  X509* leaf = nullptr;
  EVP_PKEY* leafKey = nullptr;
  ASSERT_TRUE(nb_tls_mitm_leaf_for_host("localhost", &leaf, &leafKey));
  const auto leafPem = data / "leaf.pem";
  std::ofstream(leafPem) << testing::pemOf(leaf);
  X509_free(leaf);
  EVP_PKEY_free(leafKey);
  EXPECT_NE(verifyWithNss(firefoxDatabase(), leafPem), 0);
  ASSERT_FALSE(std::filesystem::exists(userDatabase()));

  auto services = makeServices();
  const auto report = installReport(*services);
  EXPECT_EQ(storeOutcomes(report),
            (std::vector<std::string>{".pki/nssdb changed", ".mozilla/firefox/p.default changed", "system changed"}));
  EXPECT_TRUE(report.complete());
  EXPECT_TRUE(report.systemStoreCommands.isEmpty());

  const std::string der = readFile(data / "Nimbra-Root-CA.cer");
  const QByteArray derArray(der.data(), static_cast<qsizetype>(der.size()));
  const std::string nickname = trust::nssNicknameForRootCertificate(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(der.data()), der.size()));
  for (const auto& database : {userDatabase(), firefoxDatabase()}) {
    const std::string listing = testing::listNssDatabase(database);
    EXPECT_NE(listing.find(nickname), std::string::npos) << listing;
    EXPECT_NE(listing.find("C,,"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("0000000000000000"), std::string::npos) << listing;
    EXPECT_EQ(verifyWithNss(database, leafPem), 0) << database;
  }
  struct stat info{};
  ASSERT_EQ(::stat(userDatabase().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The system store got the same certificate through the helper, as PEM on its input.
  EXPECT_EQ(pkexecCalls(), (tools / "nimbra-zorve-trust-helper").string() + "\ninstall\n");
  EXPECT_EQ(readFile(tree.localFolder() / "nimbra-zorve-root-ca.crt"), readFile(data / "Nimbra-Root-CA.crt"));
  EXPECT_EQ(evaluate(*services, derArray).state, CertificateTrustState::trusted());
  EXPECT_FALSE(anyFileHoldsAPrivateKey(data.path()));
  EXPECT_FALSE(anyFileHoldsAPrivateKey(home.path()));

  // Installing again asks no password: the system store already trusts this certificate.
  EXPECT_EQ(storeOutcomes(installReport(*services)),
            (std::vector<std::string>{".pki/nssdb changed", ".mozilla/firefox/p.default changed", "system alreadyDone"}));
  EXPECT_EQ(pkexecCalls(), (tools / "nimbra-zorve-trust-helper").string() + "\ninstall\n");
}

TEST_F(DesktopCertificateServicesTest, InstallWithoutTheHelperTrustsForTheUserAndOffersTheCommands) {
  auto config = configuration();
  config.systemHelper.helper = tools / "not-installed";
  DesktopCertificateServices services(mainThread, launcher, config);
  const auto report = installReport(services);
  EXPECT_EQ(storeOutcomes(report), (std::vector<std::string>{".pki/nssdb changed", "system toolMissing"}));
  EXPECT_FALSE(report.complete());
  EXPECT_EQ(report.systemStoreCommands, services.systemStoreInstallCommands(data.path()).commands);
  const std::string der = readFile(data / "Nimbra-Root-CA.cer");
  // The browsers trust it; the system store, left alone, does not.
  EXPECT_EQ(evaluate(services, QByteArray(der.data(), static_cast<qsizetype>(der.size()))).state,
            CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers));
  EXPECT_FALSE(std::filesystem::exists(tools / "calls"));
  EXPECT_EQ(services.systemStoreInstallCommands(data.path()).commands,
            (QStringList{QString::fromStdString("sudo install -m 0644 '" + (data / "Nimbra-Root-CA.crt").string() +
                                                "' /usr/local/share/ca-certificates/nimbra-zorve-root-ca.crt"),
                         QStringLiteral("sudo update-ca-certificates")}));
  EXPECT_EQ(services.systemStoreRemovalCommands().size(), 2);
  EXPECT_EQ(makeServices()->systemStoreInstallCommands(data.path()), CertificateServices::SystemStoreCommands{});
}

// Commands for a certificate file that cannot be read would fail at the administrator's terminal:
// none are given, and the file and why are said instead.
TEST_F(DesktopCertificateServicesTest, NoSystemStoreCommandsForACertificateFileThatCannotBeRead) {
  auto config = configuration();
  config.systemHelper.helper = tools / "not-installed";
  DesktopCertificateServices services(mainThread, launcher, config);
  installReport(services);
  const auto file = data / "Nimbra-Root-CA.crt";
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::filesystem::path asked;
    std::string why;
  } cases[] = {
      {"a folder in the file's place",
       [&] {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       },
       data.path(), "这个位置是一个文件夹，不是文件"},
      {"no file", [&] { std::filesystem::remove_all(file); }, data.path(), "它不存在"},
      {"no data folder", [] {}, data / "gone", "“" + PathRefusalText::displayedPath(data / "gone") + "”不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const auto commands = services.systemStoreInstallCommands(c.asked);
    EXPECT_TRUE(commands.commands.isEmpty());
    EXPECT_EQ(commands.unavailable.value_or(QString()).toStdString(),
              "无法读取文件“" + PathRefusalText::displayedPath(c.asked / "Nimbra-Root-CA.crt") + "”：" + c.why);
  }
}

TEST_F(DesktopCertificateServicesTest, WithoutAReachableSecretServiceNothingIsGeneratedOrWritten) {
  secrets->state = tls::SecretStoreStatus::unavailable;
  auto services = makeServices();
  const auto outcome = install(*services);
  ASSERT_TRUE(outcome.errorMessage.has_value());
  EXPECT_FALSE(outcome.report.has_value());
  EXPECT_EQ(outcome.errorMessage->toStdString(),
            localized("找不到系统密钥环服务（Secret Service），无法安全保存 Nimbra CA 私钥，HTTPS 解密保持关闭。"));
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
  EXPECT_FALSE(std::filesystem::exists(userDatabase()));
  EXPECT_FALSE(std::filesystem::exists(tools / "calls"));
}

TEST_F(DesktopCertificateServicesTest, RemovalOfNothingSucceeds) {
  auto services = makeServices();
  const auto outcome = removeLocal(*services);
  EXPECT_TRUE(outcome.removed);
  EXPECT_FALSE(outcome.message.has_value());
  EXPECT_FALSE(outcome.privateKeyAvailable);
  EXPECT_EQ(outcome.trustState, CertificateTrustState::filesMissing());
}

TEST_F(DesktopCertificateServicesTest, KeyThatCannotBeRemovedKeepsTheFilesAndIsReported) {
  auto services = makeServices();
  installReport(*services);
  secrets->state = tls::SecretStoreStatus::locked;
  const auto outcome = removeLocal(*services);
  EXPECT_FALSE(outcome.removed);
  EXPECT_EQ(outcome.message, QStringLiteral("私钥未能移除：\n系统密钥环已锁定，请先解锁。"));
  EXPECT_TRUE(outcome.privateKeyAvailable);
  EXPECT_FALSE(outcome.trustState.has_value());
  for (const char* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.crt", "Nimbra-Root-CA.mobileconfig"}) {
    EXPECT_TRUE(std::filesystem::exists(data / name)) << name;
  }
  // The authority stays in memory too: the next installation re-exports the same one.
  EXPECT_TRUE(nb_tls_mitm_ca_ready());
}

// A file that cannot be removed (a folder in its place) is found before anything goes: the key,
// the other files and the authority in memory all stay, and the state shown is left as it is.
TEST_F(DesktopCertificateServicesTest, FileThatCannotBeRemovedIsReportedBeforeAnythingGoes) {
  auto services = makeServices();
  installReport(*services);
  std::filesystem::remove(data / "Nimbra-Root-CA.mobileconfig");
  std::filesystem::create_directories(data / "Nimbra-Root-CA.mobileconfig" / "in-the-way");
  const auto outcome = removeLocal(*services);
  EXPECT_FALSE(outcome.removed);
  ASSERT_TRUE(outcome.message.has_value());
  EXPECT_EQ(outcome.message->toStdString(), "部分证书材料未能移除：\nNimbra-Root-CA.mobileconfig：这个位置是一个文件夹，不是文件");
  EXPECT_FALSE(outcome.trustState.has_value());
  EXPECT_TRUE(outcome.privateKeyAvailable);
  EXPECT_EQ(secrets->items.count("device-root-ca-v2"), 1u);
  EXPECT_TRUE(std::filesystem::exists(data / "Nimbra-Root-CA.cer"));
  EXPECT_TRUE(std::filesystem::exists(data / "Nimbra-Root-CA.crt"));
  EXPECT_TRUE(nb_tls_mitm_ca_ready());
}

// A removal that still stops part-way (a file put out of reach after the check, right before its
// removal) tells what is left as it is: the certificate file gone or not, the other files gone,
// and the key, which goes last, kept with the authority.
TEST_F(DesktopCertificateServicesTest, ARemovalStoppedPartWayTellsWhatIsLeftAndKeepsTheKey) {
  const struct {
    const char* refused;
    std::optional<CertificateTrustState> trustState;
  } cases[] = {
      {"Nimbra-Root-CA.mobileconfig", CertificateTrustState::filesMissing()},
      {"Nimbra-Root-CA.cer", std::nullopt},
  };
  auto services = makeServices();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    installReport(*services);
    const auto refused = data / c.refused;
    FolderHandle::setCheckedHookForTesting([&](const std::filesystem::path& used) {
      if (used != refused || std::filesystem::is_directory(refused)) return;
      std::filesystem::remove(refused);
      std::filesystem::create_directories(refused / "in-the-way");
    });
    const auto outcome = removeLocal(*services);
    FolderHandle::setCheckedHookForTesting({});
    EXPECT_FALSE(outcome.removed);
    EXPECT_EQ(outcome.message.value_or(QString()).toStdString(),
              std::string("部分证书材料未能移除：\n") + c.refused + "：这个位置是一个文件夹，不是文件");
    EXPECT_EQ(outcome.trustState, c.trustState);
    EXPECT_TRUE(outcome.privateKeyAvailable);
    EXPECT_EQ(secrets->items.count("device-root-ca-v2"), 1u) << "the key goes last";
    EXPECT_TRUE(nb_tls_mitm_ca_ready());
    for (const char* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.crt", "Nimbra-Root-CA.mobileconfig"}) {
      if (name != std::string(c.refused)) {
        EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
      }
    }
    std::filesystem::remove_all(refused);
  }
}

// A store that is there but cannot be read may hold the root: the check names it with why rather
// than saying the root is not installed.
TEST_F(DesktopCertificateServicesTest, AStoreThatCannotBeReadIsNamedWithWhyNotTakenForOneWithoutTheRoot) {
  const TestIdentity ours = makeRootLikeCertificate();
  using Arrange = std::function<std::string(DesktopCertificateServicesConfiguration&, const CaCertificatesTree&)>;
  const struct {
    const char* what;
    Arrange arrange;  // returns the words of the check
  } cases[] = {
      {"a user database without certutil to read it",
       [](auto& config, const auto&) {
         const auto database = config.trustStores.home / ".pki/nssdb";
         makeNssDatabase(database);
         config.trustStores.certutil.reset();
         return "无法读取证书库“" + database.string() + "”：没有找到 certutil（libnss3-tools）。";
       }},
      {"a folder in the system bundle's place",
       [](auto&, const auto& system) {
         std::filesystem::remove(system.bundleFile());
         std::filesystem::create_directory(system.bundleFile());
         return "无法读取证书库“" + system.bundleFile().string() + "”：这个位置是一个文件夹，不是文件。";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaCertificatesTree system;
    TemporaryFolder caseHome;
    auto config = configuration();
    config.trustStores.home = caseHome.path();
    config.trustStores.systemStore = {system.bundleFile(), system.etcCertsFolder(), system.localFolder()};
    const std::string words = c.arrange(config, system);
    DesktopCertificateServices services(mainThread, launcher, config);
    EXPECT_EQ(evaluate(services, derBytes(ours.certificate.get())).state,
              CertificateTrustState::unavailable(QString::fromStdString(words)));
  }
}

// The system store's folder of local certificates, closed to the user: what it holds is not known,
// so the check says so, and a removal asks the administrator's helper, which can look, rather than
// saying the store holds none.
TEST_F(DesktopCertificateServicesTest, ASystemStoreFolderThatCannotBeLookedIntoIsNeitherAbsentNorSkipped) {
  const TestIdentity ours = makeRootLikeCertificate();
  std::filesystem::permissions(tree.localFolder(), std::filesystem::perms::none);
  auto config = configuration();
  config.trustStores.configFolder = home / ".config";
  auto services = std::make_unique<DesktopCertificateServices>(mainThread, launcher, config);
  CertificateServices::TrustEvaluation evaluation;
  CertificateStoreReport report;
  {
    testing::AsOrdinaryUser user({home.path(), tools.path(), tree.root()}, {tree.localFolder()});
    evaluation = evaluate(*services, derBytes(ours.certificate.get()));
    report = removeFromStores(*services);
  }
  std::filesystem::permissions(tree.localFolder(), std::filesystem::perms::owner_all);
  EXPECT_EQ(to_string(evaluation.state), "unavailable");
  EXPECT_EQ(evaluation.state.detail().toStdString(),
            "无法读取证书库“" + tree.localFolder().string() + "”：没有访问它的权限。");
  EXPECT_NE(pkexecCalls().find("\nremove\n"), std::string::npos) << "the helper is asked";
  ASSERT_FALSE(report.changes.empty());
  EXPECT_NE(report.changes.back().outcome, Outcome::alreadyDone);
}

TEST_F(DesktopCertificateServicesTest, RemovingFromTheStoresTakesEveryGenerationOutOfEachStore) {
  auto services = makeServices();
  installReport(*services);
  const std::string der = readFile(data / "Nimbra-Root-CA.cer");
  const QByteArray derArray(der.data(), static_cast<qsizetype>(der.size()));
  makeNssDatabase(firefoxDatabase());
  const TestIdentity older = makeRootLikeCertificate();
  addToNssDatabase(firefoxDatabase(), older.certificate.get(), "Nimbra Zorve Root CA", "C,,");

  const auto report = removeFromStores(*services);
  EXPECT_EQ(storeOutcomes(report),
            (std::vector<std::string>{".pki/nssdb changed", ".mozilla/firefox/p.default changed", "system changed"}));
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(report.title(), QStringLiteral("已从证书库移除 Nimbra Zorve Root CA"));
  EXPECT_EQ(evaluate(*services, derArray).state, CertificateTrustState::notInstalled());
  EXPECT_EQ(evaluate(*services, derBytes(older.certificate.get())).state, CertificateTrustState::notInstalled());
  EXPECT_NE(pkexecCalls().find("\nremove\n"), std::string::npos);

  // Nothing left anywhere: each store says so, and no password dialog for nothing.
  std::filesystem::remove(tools / "calls");
  EXPECT_EQ(storeOutcomes(removeFromStores(*services)),
            (std::vector<std::string>{".pki/nssdb alreadyDone", ".mozilla/firefox/p.default alreadyDone",
                                      "system alreadyDone"}));
  EXPECT_FALSE(std::filesystem::exists(tools / "calls"));
}

TEST_F(DesktopCertificateServicesTest, SystemStoreThatNeedsAnAdministratorComesWithTheRemovalCommands) {
  std::ofstream(tree.localFolder() / "nimbra-zorve-root-ca.crt") << makeRootLikeCertificate().certificatePem();
  const QStringList removalCommands{QStringLiteral("sudo rm -f /usr/local/share/ca-certificates/nimbra-zorve-root-ca.crt"),
                                    QStringLiteral("sudo update-ca-certificates --fresh")};
  auto config = configuration();
  config.systemHelper.helper = tools / "not-installed";
  DesktopCertificateServices withoutHelper(mainThread, launcher, config);
  const auto report = removeFromStores(withoutHelper);
  EXPECT_EQ(storeOutcomes(report), (std::vector<std::string>{".pki/nssdb alreadyDone", "system toolMissing"}));
  EXPECT_EQ(report.systemStoreCommands, removalCommands);
  EXPECT_EQ(report.title(), QStringLiteral("部分证书库仍保留 Nimbra Zorve Root CA"));

  // A dismissed password dialog leaves the certificate where it is and says so.
  std::ofstream(tools / "pkexec") << "#!/bin/sh\nexit 126\n";
  const auto dismissed = removeFromStores(*makeServices());
  EXPECT_EQ(storeOutcomes(dismissed), (std::vector<std::string>{".pki/nssdb alreadyDone", "system dismissed"}));
  EXPECT_EQ(dismissed.systemStoreCommands, removalCommands);
  EXPECT_TRUE(std::filesystem::exists(tree.localFolder() / "nimbra-zorve-root-ca.crt"));
}

// A user database of someone else's (root's, left by certutil run under sudo, here another user's
// since the tests run as root) is named with its owner in the window's language, not with
// certutil's or the system's English; the other stores are installed all the same.
TEST_F(DesktopCertificateServicesTest, ADatabaseOfAnotherUsersIsNamedWithItsOwner) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can make a folder of another user";
  makeNssDatabase(firefoxDatabase());
  std::filesystem::create_directories(home / ".pki" / "nssdb");
  testing::handToAnotherUser(home / ".pki" / "nssdb");
  auto services = makeServices();
  const auto report = installReport(*services);
  EXPECT_EQ(storeOutcomes(report),
            (std::vector<std::string>{".pki/nssdb failed", ".mozilla/firefox/p.default changed", "system changed"}));
  const auto lines = report.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].store, QStringLiteral("用户证书库 ~/.pki/nssdb"));
  EXPECT_EQ(lines[0].outcome.toStdString(), "未更改：它属于另一个用户“" + std::to_string(testing::kAnotherUser) + "”");
  setInterfaceLanguage("ko");
  EXPECT_EQ(report.lines()[0].outcome.toStdString(),
            "변경되지 않음: 다른 사용자 “" + std::to_string(testing::kAnotherUser) + "”의 것임");
  setInterfaceLanguage("zh-Hans");
}

// Every way a store can be left unchanged by an installation is reported for that store, and the
// system store's part comes with the commands that do it by hand, whether the helper is missing
// or the administrator said no.
TEST_F(DesktopCertificateServicesTest, EachStoreLeftUnchangedByAnInstallationIsNamedWithItsReason) {
  makeNssDatabase(firefoxDatabase());
  struct Case {
    const char* name;
    std::function<void(DesktopCertificateServicesConfiguration&)> arrange;
    std::vector<std::string> expected;
    const char* systemLine;
  };
  const QStringList installCommands{
      QString::fromStdString("sudo install -m 0644 '" + (data / "Nimbra-Root-CA.crt").string() +
                             "' /usr/local/share/ca-certificates/nimbra-zorve-root-ca.crt"),
      QStringLiteral("sudo update-ca-certificates")};
  const auto pkexecExiting = [&](int status, const char* message) {
    std::ofstream(tools / "pkexec") << "#!/bin/sh\necho '" << message << "' >&2\nexit " << status << "\n";
  };
  const Case cases[] = {
      {"helper not installed", [&](auto& c) { c.systemHelper.helper = tools / "not-installed"; },
       {".pki/nssdb changed", ".mozilla/firefox/p.default changed", "system toolMissing"},
       "未更改：没有找到 pkexec 或管理员授权助手"},
      {"pkexec not installed", [&](auto& c) { c.systemHelper.pkexec = tools / "no-pkexec"; },
       {".pki/nssdb changed", ".mozilla/firefox/p.default changed", "system toolMissing"},
       "未更改：没有找到 pkexec 或管理员授权助手"},
      {"password dialog dismissed", [&](auto&) { pkexecExiting(126, "Dismissed"); },
       {".pki/nssdb changed", ".mozilla/firefox/p.default changed", "system dismissed"},
       "未更改：管理员授权窗口已被关闭"},
      {"polkit refused", [&](auto&) { pkexecExiting(127, "Not authorized"); },
       {".pki/nssdb changed", ".mozilla/firefox/p.default changed", "system notAuthorized"},
       "未更改：没有获得管理员授权"},
      {"helper failed", [&](auto&) { pkexecExiting(5, "update-ca-certificates failed"); },
       {".pki/nssdb changed", ".mozilla/firefox/p.default changed", "system failed"},
       // The helper's own words are English: not in the Chinese window.
       "未更改：管理员授权助手没有完成这项更改"},
      {"certutil missing", [&](auto& c) { c.trustStores.certutil.reset(); },
       {".pki/nssdb toolMissing", ".mozilla/firefox/p.default toolMissing", "system changed"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFakePkexec();
    for (const auto& entry : std::filesystem::directory_iterator(tree.localFolder())) std::filesystem::remove(entry);
    ASSERT_TRUE(tree.update(nullptr, true));
    auto config = configuration();
    c.arrange(config);
    DesktopCertificateServices services(mainThread, launcher, config);
    const auto report = installReport(services);
    EXPECT_EQ(storeOutcomes(report), c.expected);
    EXPECT_FALSE(report.complete());
    EXPECT_EQ(report.title(), QStringLiteral("部分证书库未能装入 Nimbra Zorve Root CA"));
    const auto lines = report.lines();
    ASSERT_EQ(lines.size(), 3u);
    if (c.systemLine) {
      EXPECT_EQ(lines[2].store, QStringLiteral("系统证书库 ") + QString::fromStdString(tree.localFolder().string()));
      EXPECT_EQ(lines[2].outcome, QString::fromUtf8(c.systemLine));
      EXPECT_EQ(lines[2].state, CertificateStoreReport::Line::State::leftUnchanged);
      EXPECT_EQ(report.systemStoreCommands, installCommands);
    } else {
      EXPECT_EQ(lines[0].outcome, QStringLiteral("未更改：没有找到 certutil（libnss3-tools）"));
      EXPECT_EQ(lines[1].store, QStringLiteral("Firefox 配置文件 ~/.mozilla/firefox/p.default"));
      EXPECT_TRUE(report.systemStoreCommands.isEmpty());
    }
  }
}

// A Firefox first started recently keeps its profiles under the XDG configuration folder: the
// installation trusts the root there, names the profile, the trust check reads that database,
// and removal takes the root out of it again.
TEST_F(DesktopCertificateServicesTest, InstallTrustsTheProfileWhereACurrentFirefoxKeepsItAndRemovalTakesItOut) {
  const auto firefox = home / "xdg-config/mozilla/firefox";
  const auto profile = firefox / "k3j2l1x9.default-esr";
  makeNssDatabase(profile);
  std::ofstream(firefox / "profiles.ini") << "[Install3B6073811A6ABF12]\nDefault=k3j2l1x9.default-esr\nLocked=1\n\n"
                                             "[Profile0]\nName=default-esr\nIsRelative=1\nPath=k3j2l1x9.default-esr\nDefault=1\n";
  std::filesystem::remove(home / ".mozilla/firefox/profiles.ini");
  auto config = configuration();
  config.trustStores.configFolder = home / "xdg-config";
  config.systemHelper.helper = tools / "not-installed";
  DesktopCertificateServices services(mainThread, launcher, config);

  const auto report = installReport(services);
  EXPECT_EQ(storeOutcomes(report), (std::vector<std::string>{".pki/nssdb changed",
                                                             "xdg-config/mozilla/firefox/k3j2l1x9.default-esr changed",
                                                             "system toolMissing"}));
  EXPECT_EQ(report.lines().at(1).store, QStringLiteral("Firefox 配置文件 ~/xdg-config/mozilla/firefox/k3j2l1x9.default-esr"));
  EXPECT_EQ(report.lines().at(1).outcome, QStringLiteral("已设为受信任的根证书"));
  const std::string der = readFile(data / "Nimbra-Root-CA.cer");
  const QByteArray derArray(der.data(), static_cast<qsizetype>(der.size()));
  trust::NssCertificateDatabase database({*testing::certutilProgram()}, profile);
  const std::span<const std::uint8_t> derSpan(reinterpret_cast<const std::uint8_t*>(der.data()), der.size());
  EXPECT_EQ(database.trustOf(derSpan), trust::StoreTrust::trusted);

  // With the profile the only store that holds it, the check still reads trusted by the browsers.
  std::filesystem::remove_all(userDatabase());
  EXPECT_EQ(evaluate(services, derArray).state, CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers));

  EXPECT_EQ(storeOutcomes(removeFromStores(services)),
            (std::vector<std::string>{".pki/nssdb alreadyDone", "xdg-config/mozilla/firefox/k3j2l1x9.default-esr changed",
                                      "system alreadyDone"}));
  EXPECT_EQ(database.trustOf(derSpan), trust::StoreTrust::absent);
  EXPECT_EQ(evaluate(services, derArray).state, CertificateTrustState::notInstalled());
}

TEST_F(DesktopCertificateServicesTest, KeyringManagerOpensWhenInstalled) {
  auto services = makeServices();
  EXPECT_EQ(services->openKeychainAccess(),
            QStringLiteral("没有找到“密码和密钥”（seahorse）。请用软件包管理器安装 seahorse，或在浏览器的证书设置中管理证书。"));
  launcher->installed.insert(QStringLiteral("seahorse"));
  EXPECT_EQ(services->openKeychainAccess(), std::nullopt);
  ASSERT_EQ(launcher->started.size(), 1u);
  EXPECT_EQ(launcher->started[0].first, QStringLiteral("seahorse"));
}

// The real Secret Service (gnome-keyring on a private bus), as the application uses it.
class DesktopCertificateServicesKeyringTest : public DesktopCertificateServicesTest {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    keyring = testing::PrivateSecretService::start(&reason).release();
    if (!keyring) skipReason = new std::string(reason);
  }
  static void TearDownTestSuite() { delete keyring; }
  void SetUp() override {
    if (!keyring) GTEST_SKIP() << "No Secret Service for this test: " << *skipReason;
    DesktopCertificateServicesTest::SetUp();
    if (IsSkipped()) return;
    tls::setRootCertificateSecretStore(nullptr);
  }
  DesktopCertificateServicesConfiguration realConfiguration() {
    auto config = configuration();
    config.secretStore = tls::makeSecretServiceRootCertificateStore;
    return config;
  }

  static inline testing::PrivateSecretService* keyring = nullptr;
  static inline std::string* skipReason = nullptr;
};

TEST_F(DesktopCertificateServicesKeyringTest, AfterRemovalTheNextInstallationMakesANewAuthority) {
  DesktopCertificateServices services(mainThread, launcher, realConfiguration());
  installReport(services);
  const std::string first = readFile(data / "Nimbra-Root-CA.cer");
  const auto firstStored = tls::makeSecretServiceRootCertificateStore()->read(tls::kRootCertificateAccount);
  ASSERT_EQ(firstStored.status, tls::SecretStoreStatus::ok);
  EXPECT_TRUE(evaluate(services, QByteArray(first.data(), static_cast<qsizetype>(first.size()))).privateKeyAvailable);

  const auto removal = removeLocal(services);
  ASSERT_TRUE(removal.removed) << removal.message.value_or(QString()).toStdString();
  EXPECT_FALSE(removal.privateKeyAvailable);
  EXPECT_EQ(tls::makeSecretServiceRootCertificateStore()->read(tls::kRootCertificateAccount).status,
            tls::SecretStoreStatus::missing);
  for (const char* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.crt", "Nimbra-Root-CA.mobileconfig"}) {
    EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
  }

  installReport(services);
  const std::string second = readFile(data / "Nimbra-Root-CA.cer");
  EXPECT_NE(first, second);
  const auto secondStored = tls::makeSecretServiceRootCertificateStore()->read(tls::kRootCertificateAccount);
  ASSERT_EQ(secondStored.status, tls::SecretStoreStatus::ok);
  EXPECT_NE(secondStored.data, firstStored.data);
  // The stored item holds the certificate that was exported.
  const auto stored = trust::certificatesFromPem(secondStored.data);
  ASSERT_EQ(stored.size(), 1u);
  const auto storedDer = trust::derOf(stored[0].get());
  EXPECT_EQ(std::string(storedDer.begin(), storedDer.end()), second);
  EXPECT_FALSE(anyFileHoldsAPrivateKey(data.path()));
}

std::string nicknameOf(const std::string& der) {
  return trust::nssNicknameForRootCertificate(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(der.data()), der.size()));
}

// What is installed is exactly what was read once through the data folder as checked: the folder
// swapped, right before that read, for a link to a folder holding another certificate under the
// same names puts nothing of it into the user's database or the system store.
TEST_F(DesktopCertificateServicesTest, TheCertificateInstalledIsTheOneReadThroughTheFolderAsChecked) {
  const auto folder = data / "nimbra-zorve";
  const auto elsewhere = data / "elsewhere";
  const auto movedAway = data / "moved-away";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(elsewhere);
  const TestIdentity theirs = makeRootLikeCertificate();
  const auto theirDer = testing::derOf(theirs.certificate.get());
  std::ofstream(elsewhere / "Nimbra-Root-CA.cer", std::ios::binary)
      .write(reinterpret_cast<const char*>(theirDer.data()), static_cast<std::streamsize>(theirDer.size()));
  std::ofstream(elsewhere / "Nimbra-Root-CA.crt") << testing::pemOf(theirs.certificate.get());
  auto services = makeServices();
  std::optional<CertificateServices::InstallOutcome> outcome;
  {
    // The first use of the file is its writing; the second, its reading for the stores.
    testing::FolderSwapBeforeUse swap(folder, elsewhere, movedAway, folder / "Nimbra-Root-CA.cer", 2);
    outcome = await<CertificateServices::InstallOutcome>(
        [&](auto done) { services->installCertificate(folder, std::move(done)); });
    EXPECT_TRUE(swap.swapped());
  }
  ASSERT_TRUE(outcome->report.has_value()) << outcome->errorMessage.value_or(QString()).toStdString();
  const std::string listing = testing::listNssDatabase(userDatabase());
  EXPECT_NE(listing.find(nicknameOf(readFile(movedAway / "Nimbra-Root-CA.cer"))), std::string::npos) << listing;
  EXPECT_EQ(listing.find(nicknameOf(std::string(theirDer.begin(), theirDer.end()))), std::string::npos) << listing;
  EXPECT_EQ(readFile(tree.localFolder() / "nimbra-zorve-root-ca.crt"), readFile(movedAway / "Nimbra-Root-CA.crt"));
}

// The certificate files are removed through the data folder as checked: the folder swapped right
// before the removal, for a link to a folder holding files of the same names, loses nothing there.
TEST_F(DesktopCertificateServicesTest, RemovalTakesTheFilesOutOfTheFolderAsCheckedNotOneSwappedInRightBefore) {
  const auto folder = data / "nimbra-zorve";
  const auto elsewhere = data / "elsewhere";
  const auto movedAway = data / "moved-away";
  std::filesystem::create_directories(elsewhere);
  auto services = makeServices();
  ASSERT_TRUE(await<CertificateServices::InstallOutcome>([&](auto done) {
                services->installCertificate(folder, std::move(done));
              }).report.has_value());
  for (const auto* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.crt", "Nimbra-Root-CA.mobileconfig"})
    std::ofstream(elsewhere / name) << "theirs";
  std::optional<CertificateServices::RemovalOutcome> outcome;
  {
    testing::FolderSwapBeforeUse swap(folder, elsewhere, movedAway, folder / "Nimbra-Root-CA.cer");
    outcome = await<CertificateServices::RemovalOutcome>(
        [&](auto done) { services->removeLocalCertificateMaterial(folder, std::move(done)); });
    EXPECT_TRUE(swap.swapped());
  }
  EXPECT_TRUE(outcome->removed) << outcome->message.value_or(QString()).toStdString();
  EXPECT_TRUE(std::filesystem::is_empty(movedAway));
  for (const auto* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.crt", "Nimbra-Root-CA.mobileconfig"})
    EXPECT_EQ(readFile(elsewhere / name), "theirs") << name;
}

// certutil opens a database by its path: below a folder that others may write without the sticky
// bit (a home in a shared folder), they could put their own database there first, so the user's
// database is refused with that folder and why, and nothing is installed in it. The commands shown
// for the system store then carry the certificate itself rather than a path through that folder.
TEST_F(DesktopCertificateServicesTest, BelowAFolderOthersMayWriteTheDatabaseIsRefusedWithThatFolderAndNothingIsInstalled) {
  TemporaryFolder top;
  const auto shared = top / "shared";
  const auto sharedHome = shared / "home";
  makeNssDatabase(sharedHome / ".pki" / "nssdb");
  std::filesystem::permissions(shared, static_cast<std::filesystem::perms>(0777));
  auto config = configuration();
  config.trustStores.home = sharedHome;
  config.systemHelper.helper = tools / "not-installed";
  DesktopCertificateServices services(mainThread, launcher, config);
  const auto outcome = await<CertificateServices::InstallOutcome>(
      [&](auto done) { services.installCertificate(shared / "nimbra-zorve", std::move(done)); });
  ASSERT_TRUE(outcome.report.has_value()) << outcome.errorMessage.value_or(QString()).toStdString();
  const auto& report = *outcome.report;
  ASSERT_FALSE(report.changes.empty());
  const auto& user = report.changes.front();
  EXPECT_EQ(user.store, Store::userDatabase);
  EXPECT_EQ(user.outcome, Outcome::failed);
  ASSERT_TRUE(user.refusal.has_value());
  EXPECT_EQ(user.refusal->reason, PathRefusal::Reason::openToOtherUsers);
  EXPECT_EQ(user.refusal->where, shared);
  const auto lines = report.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().outcome,
            QString::fromStdString("未更改：其他用户可以写入“" + shared.string() + "”，而它没有粘滞位"));
  EXPECT_EQ(testing::listNssDatabase(sharedHome / ".pki" / "nssdb").find("Nimbra"), std::string::npos);
  const QString commands = report.systemStoreCommands.join(QLatin1Char('\n'));
  EXPECT_FALSE(commands.contains(QString::fromStdString(shared.string()))) << commands.toStdString();
  EXPECT_TRUE(commands.contains(QStringLiteral("-----BEGIN CERTIFICATE-----"))) << commands.toStdString();
}

// Every folder and file below `top` with its mode.
std::map<std::filesystem::path, unsigned> entriesAndModes(const std::filesystem::path& top) {
  std::map<std::filesystem::path, unsigned> entries;
  if (!std::filesystem::exists(top)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    entries[entry.path()] = info.st_mode & 07777;
  }
  return entries;
}

// With the home inside a folder others may write without the sticky bit, certutil is given none of
// the user's databases, and nothing is made or changed before that is decided: no ~/.pki made, no
// mode taken from one there, nothing put into the Firefox profile. The user database and the
// profile each get a row with the folder others may write and why, in the window's language, and
// "no profile found" is said only when no profile holds a database.
TEST_F(DesktopCertificateServicesTest, BelowAFolderOthersMayWriteNothingIsMadeOrChangedAndEachStoreSaysWhy) {
  const struct {
    const char* what;
    bool userDatabaseThere;
  } cases[] = {{"no user database yet", false}, {"a user database there", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder top;
    const auto shared = top / "shared";
    const auto sharedHome = shared / "home";
    const auto profile = sharedHome / ".mozilla/firefox/abc.default";
    makeNssDatabase(profile);
    std::ofstream(sharedHome / ".mozilla/firefox/profiles.ini") << "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n";
    if (c.userDatabaseThere) {
      makeNssDatabase(sharedHome / ".pki/nssdb");
      ::chmod((sharedHome / ".pki").c_str(), 0755);
      ::chmod((sharedHome / ".pki/nssdb").c_str(), 0755);
    }
    std::filesystem::permissions(shared, static_cast<std::filesystem::perms>(0777));
    const auto pkiBefore = entriesAndModes(sharedHome / ".pki");
    const auto profileBefore = entriesAndModes(sharedHome / ".mozilla");
    auto config = configuration();
    config.trustStores.home = sharedHome;
    config.systemHelper.helper = tools / "not-installed";
    DesktopCertificateServices services(mainThread, launcher, config);

    const auto report = installReport(services);
    EXPECT_EQ(std::filesystem::exists(sharedHome / ".pki"), c.userDatabaseThere);
    EXPECT_EQ(entriesAndModes(sharedHome / ".pki"), pkiBefore);
    EXPECT_EQ(entriesAndModes(sharedHome / ".mozilla"), profileBefore);
    EXPECT_EQ(testing::listNssDatabase(profile).find("Nimbra"), std::string::npos);
    if (c.userDatabaseThere) {
      EXPECT_EQ(testing::listNssDatabase(sharedHome / ".pki/nssdb").find("Nimbra"), std::string::npos);
    }
    ASSERT_EQ(report.changes.size(), 3u);
    for (const auto& change : {report.changes[0], report.changes[1]}) {
      EXPECT_EQ(change.outcome, Outcome::failed);
      ASSERT_TRUE(change.refusal.has_value());
      EXPECT_EQ(change.refusal->reason, PathRefusal::Reason::openToOtherUsers);
      EXPECT_EQ(change.refusal->where, shared);
    }
    const QString why = QString::fromStdString("未更改：其他用户可以写入“" + PathRefusalText::displayedPath(shared) +
                                               "”，而它没有粘滞位");
    const auto lines = report.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].store, QStringLiteral("用户证书库 ~/.pki/nssdb"));
    EXPECT_EQ(lines[0].outcome, why);
    EXPECT_EQ(lines[1].store, QStringLiteral("Firefox 配置文件 ~/.mozilla/firefox/abc.default"));
    EXPECT_EQ(lines[1].outcome, why);
    EXPECT_EQ(lines[1].state, CertificateStoreReport::Line::State::leftUnchanged);

    // Removal leaves them as they are too, and a database that is there is not said to hold none.
    const auto removal = removeFromStores(services);
    ASSERT_EQ(removal.changes.size(), 3u);
    EXPECT_EQ(removal.changes[0].outcome, c.userDatabaseThere ? Outcome::failed : Outcome::alreadyDone);
    EXPECT_EQ(removal.changes[1].store, Store::firefoxProfile);
    EXPECT_EQ(removal.changes[1].outcome, Outcome::failed);
    EXPECT_EQ(removal.lines().at(1).outcome, why);
    EXPECT_EQ(entriesAndModes(sharedHome / ".pki"), pkiBefore);
    EXPECT_EQ(entriesAndModes(sharedHome / ".mozilla"), profileBefore);

    // A profile without a database is none: only then is no profile found.
    std::filesystem::remove(profile / "cert9.db");
    const auto withoutDatabase = installReport(services).lines();
    ASSERT_EQ(withoutDatabase.size(), 3u);
    EXPECT_EQ(withoutDatabase[1].store, QStringLiteral("Firefox"));
    EXPECT_EQ(withoutDatabase[1].outcome, QStringLiteral("没有找到带有证书库的配置文件"));
    EXPECT_EQ(std::filesystem::exists(sharedHome / ".pki"), c.userDatabaseThere);
  }
}

// A user database folder the user made read-only (and open to group and other to read) is left
// as it is: nothing made in it, its mode kept, and its row says it is read-only.
TEST_F(DesktopCertificateServicesTest, AUserDatabaseFolderMadeReadOnlyIsLeftAsItIsAndSaysSo) {
  std::filesystem::create_directories(userDatabase());
  ::chmod((home / ".pki").c_str(), 0700);
  ::chmod(userDatabase().c_str(), 0555);
  auto config = configuration();
  config.systemHelper.helper = tools / "not-installed";
  DesktopCertificateServices services(mainThread, launcher, config);
  const auto report = installReport(services);
  struct stat info {};
  ASSERT_EQ(::stat(userDatabase().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0555u) << "its mode is kept";
  EXPECT_TRUE(std::filesystem::is_empty(userDatabase())) << "nothing made in it";
  ::chmod(userDatabase().c_str(), 0700);
  ASSERT_FALSE(report.changes.empty());
  EXPECT_EQ(storeOutcomes(report).front(), ".pki/nssdb failed");
  ASSERT_TRUE(report.changes.front().refusal.has_value());
  EXPECT_EQ(report.changes.front().refusal->reason, PathRefusal::Reason::readOnly);
  EXPECT_EQ(report.lines().front().outcome, QStringLiteral("未更改：它是只读的"));
}

// Without a home folder neither the user database nor a Firefox profile can be found: each says
// so, on installing and on removing, rather than that certutil did not finish or that no profile
// is there.
TEST_F(DesktopCertificateServicesTest, WithoutAHomeFolderTheUserStoresSayThereIsNone) {
  auto config = configuration();
  config.trustStores.home.clear();
  config.trustStores.configFolder.clear();
  config.systemHelper.helper = tools / "not-installed";
  DesktopCertificateServices services(mainThread, launcher, config);
  const std::vector<std::string> userStores{"用户证书库 ~/.pki/nssdb | 未更改：没有主文件夹（未设置 HOME）",
                                            "Firefox | 未更改：没有主文件夹（未设置 HOME）"};
  const auto userLines = [](const CertificateStoreReport& report) {
    std::vector<std::string> lines;
    for (const auto& line : report.lines()) {
      if (line.store.startsWith(QStringLiteral("系统证书库"))) continue;
      lines.push_back(line.store.toStdString() + " | " + line.outcome.toStdString());
    }
    return lines;
  };
  const auto installed = installReport(services);
  EXPECT_EQ(userLines(installed), userStores);
  EXPECT_FALSE(installed.complete());
  EXPECT_EQ(userLines(removeFromStores(services)), userStores);
  EXPECT_FALSE(std::filesystem::exists(home / ".pki")) << "nothing made";
}

// A certificate file that cannot be removed (a folder in its place) is named with the reason
// clause of the window's language, never the system's English.
TEST_F(DesktopCertificateServicesTest, AFileThatCannotBeRemovedIsToldInTheWindowsLanguage) {
  const struct {
    const char* language;
    const char* message;
  } cases[] = {
      {"zh-Hans", "部分证书材料未能移除：\nNimbra-Root-CA.cer：这个位置是一个文件夹，不是文件"},
      {"en", "Some certificate material could not be removed:\nNimbra-Root-CA.cer: there is a folder in its place, not a file"},
      {"ja", "一部の証明書素材を削除できませんでした：\nNimbra-Root-CA.cer：その場所にあるのはファイルではなくフォルダー"},
      {"ko", "일부 인증서 자료를 제거하지 못했습니다:\nNimbra-Root-CA.cer: 그 위치에 파일이 아닌 폴더가 있음"},
  };
  auto services = makeServices();
  installReport(*services);
  std::filesystem::remove(data / "Nimbra-Root-CA.cer");
  std::filesystem::create_directories(data / "Nimbra-Root-CA.cer" / "in-the-way");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setInterfaceLanguage(c.language);
    // The folder stays in the way: each removal after the first finds it alone.
    const auto outcome = removeLocal(*services);
    EXPECT_FALSE(outcome.removed);
    EXPECT_EQ(outcome.message.value_or(QString()).toStdString(), c.message);
    EXPECT_FALSE(outcome.message.value_or(QString()).contains(QStringLiteral("directory"), Qt::CaseInsensitive));
  }
  setInterfaceLanguage("zh-Hans");
}

// The certificate file that cannot be read back for the stores (a folder put in its place right
// after it was written) is said to be unreadable, with why, not unwritten.
TEST_F(DesktopCertificateServicesTest, ACertificateFileThatCannotBeReadBackIsSaidToBeUnreadableWithWhy) {
  const auto file = data / "Nimbra-Root-CA.cer";
  int uses = 0;
  FolderHandle::setCheckedHookForTesting([&](const std::filesystem::path& used) {
    // The first use of the file is its writing; the second, its reading for the stores.
    if (used != file || ++uses != 2) return;
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
  });
  auto services = makeServices();
  const auto outcome = install(*services);
  FolderHandle::setCheckedHookForTesting({});
  EXPECT_FALSE(outcome.report.has_value());
  EXPECT_EQ(outcome.errorMessage.value_or(QString()).toStdString(),
            "无法读取文件“" + PathRefusalText::displayedPath(file) + "”：这个位置是一个文件夹，不是文件");
  EXPECT_FALSE(std::filesystem::exists(userDatabase()));
}

}  // namespace
}  // namespace nimbra
