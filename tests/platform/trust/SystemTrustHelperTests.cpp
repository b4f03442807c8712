#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <cstdio>

#include <openssl/pem.h>

#include "platform/FileDescriptor.h"
#include "platform/trust/CertificateBytes.h"
#include "platform/trust/SystemCertificateStore.h"
#include "platform/trust/SystemTrustHelper.h"
#include "tests/support/CaCertificatesTree.h"
#include "tests/support/RootCertificateFixtures.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra::trust {
namespace {

using testing::CaCertificatesTree;
using testing::makeRootLikeCertificate;
using testing::RootCertificateShape;
using testing::TemporaryFolder;
using testing::TestIdentity;

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string privateKeyPem(const TestIdentity& identity) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

TEST(SystemTrustHelperChecksTest, AcceptsOnlyOneSelfSignedAuthorityWithOurSubject) {
  const TestIdentity ours = makeRootLikeCertificate();
  const std::string pem = ours.certificatePem();
  const TestIdentity impostorSigner = makeRootLikeCertificate();
  struct Case {
    const char* name;
    std::string input;
    bool accepted;
  };
  const Case cases[] = {
      {"ours", pem, true},
      {"ours with blank lines around", "\n\n" + pem + "\n \n", true},
      {"another common name", makeRootLikeCertificate({.commonName = "Nimbra Zorve Root"}).certificatePem(), false},
      {"another organization", makeRootLikeCertificate({.organization = "Nimbra"}).certificatePem(), false},
      {"no organization", makeRootLikeCertificate({.organization = ""}).certificatePem(), false},
      {"other letter case", makeRootLikeCertificate({.commonName = "nimbra zorve root ca"}).certificatePem(), false},
      {"not a CA", makeRootLikeCertificate({.authority = false}).certificatePem(), false},
      // Same subject, signed by another key: the names match, the signature does not.
      {"not self-signed", makeRootLikeCertificate({.signer = &impostorSigner}).certificatePem(), false},
      {"two certificates", pem + pem, false},
      {"ours and a private key", pem + privateKeyPem(ours), false},
      {"a private key only", privateKeyPem(ours), false},
      {"text after the block", pem + "trailing\n", false},
      {"text before the block", "hello\n" + pem, false},
      {"garbage", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", false},
      {"empty", "", false},
      {"oversized", pem + std::string(kSystemTrustInputLimit, '\n'), false},
  };
  for (const auto& c : cases) {
    std::string reason;
    const auto accepted = acceptedRootCertificatePem(c.input, &reason);
    EXPECT_EQ(accepted.has_value(), c.accepted) << c.name << ": " << reason;
    if (!c.accepted) {
      EXPECT_FALSE(reason.empty()) << c.name;
    }
  }
  EXPECT_EQ(acceptedRootCertificatePem(pem, nullptr), pem);
}

class SystemTrustHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CaCertificatesTree::available()) GTEST_SKIP() << "update-ca-certificates is not installed";
    layout.localCertificatesFolder = tree.localFolder();
    layout.updateCommand = tree.updateCommand();
    store = {tree.bundleFile(), tree.etcCertsFolder(), tree.localFolder()};
  }

  StoreTrust trustOf(const TestIdentity& identity) const { return systemStoreTrust(store, identity.certificate.get()); }
  std::filesystem::path target() const { return tree.localFolder() / kSystemTrustCertificateFileName; }

  CaCertificatesTree tree;
  SystemTrustHelperLayout layout;
  SystemCertificateLayout store;
  TestIdentity ours = makeRootLikeCertificate();
};

TEST_F(SystemTrustHelperTest, InstallWritesOneReadableFileAndCompilesIt) {
  ASSERT_EQ(trustOf(ours), StoreTrust::absent);
  const auto result = installSystemRootCertificate(ours.certificatePem(), layout);
  ASSERT_EQ(result.status, SystemTrustHelperStatus::succeeded) << result.message;
  EXPECT_EQ(readFile(target()), ours.certificatePem());
  struct stat info{};
  ASSERT_EQ(::lstat(target().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.localFolder()), {}), 1);
  EXPECT_EQ(trustOf(ours), StoreTrust::trusted);

  // A later generation replaces the earlier one in the same file.
  const TestIdentity next = makeRootLikeCertificate();
  ASSERT_EQ(installSystemRootCertificate(next.certificatePem(), layout).status, SystemTrustHelperStatus::succeeded);
  EXPECT_EQ(trustOf(next), StoreTrust::trusted);
  EXPECT_EQ(trustOf(ours), StoreTrust::absent);
}

TEST_F(SystemTrustHelperTest, RemoveTakesTheCertificateOutOfTheCompiledStore) {
  ASSERT_EQ(installSystemRootCertificate(ours.certificatePem(), layout).status, SystemTrustHelperStatus::succeeded);
  const auto result = removeSystemRootCertificate(layout);
  ASSERT_EQ(result.status, SystemTrustHelperStatus::succeeded) << result.message;
  EXPECT_FALSE(std::filesystem::exists(target()));
  EXPECT_EQ(trustOf(ours), StoreTrust::absent);
  // Nothing left to remove is no failure.
  EXPECT_EQ(removeSystemRootCertificate(layout).status, SystemTrustHelperStatus::succeeded);
}

TEST_F(SystemTrustHelperTest, CertificateAddedButNotCompiledIsInstalledNotTrusted) {
  std::ofstream(tree.localFolder() / "added-by-hand.crt") << ours.certificatePem();
  EXPECT_EQ(trustOf(ours), StoreTrust::installed);
  ASSERT_TRUE(tree.update());
  EXPECT_EQ(trustOf(ours), StoreTrust::trusted);
}

TEST_F(SystemTrustHelperTest, RefusesALinkAtTheTargetAndLeavesWhatItPointsTo) {
  TemporaryFolder elsewhere;
  const auto victim = elsewhere / "victim";
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, target());
  const auto result = installSystemRootCertificate(ours.certificatePem(), layout);
  EXPECT_EQ(result.status, SystemTrustHelperStatus::writeFailed);
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(target()));

  // Removal takes the link away, never the file it points to.
  EXPECT_EQ(removeSystemRootCertificate(layout).status, SystemTrustHelperStatus::succeeded);
  EXPECT_FALSE(std::filesystem::is_symlink(target()));
  EXPECT_EQ(readFile(victim), "precious");
}

TEST_F(SystemTrustHelperTest, RefusedInputWritesNothingAndRunsNothing) {
  layout.updateCommand.program = "/bin/false";
  const auto result = installSystemRootCertificate(makeRootLikeCertificate({.authority = false}).certificatePem(), layout);
  EXPECT_EQ(result.status, SystemTrustHelperStatus::refused);
  EXPECT_TRUE(std::filesystem::is_empty(tree.localFolder()));
}

TEST_F(SystemTrustHelperTest, FailingUpdateIsReported) {
  layout.updateCommand.program = "/bin/false";
  EXPECT_EQ(installSystemRootCertificate(ours.certificatePem(), layout).status, SystemTrustHelperStatus::updateFailed);
  EXPECT_EQ(removeSystemRootCertificate(layout).status, SystemTrustHelperStatus::updateFailed);
}

// A descriptor to read `bytes` from, as the helper's standard input.
FileDescriptor inputWith(const std::string& bytes) {
  FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
  FileDescriptor descriptor(::dup(::fileno(file)));
  std::fclose(file);
  ::lseek(descriptor.get(), 0, SEEK_SET);
  return descriptor;
}

TEST_F(SystemTrustHelperTest, TakesExactlyOneCommandAndReadsInputOnlyToInstall) {
  FileDescriptor input = inputWith(ours.certificatePem());
  const std::string_view install[] = {"install"};
  EXPECT_EQ(runSystemTrustHelper(install, input.get(), layout).status, SystemTrustHelperStatus::succeeded);
  EXPECT_EQ(trustOf(ours), StoreTrust::trusted);

  // "remove" must not wait for input: this pipe's writer stays open, so a read would block.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  FileDescriptor openInput(fds[0]), writer(fds[1]);
  const std::string_view remove[] = {"remove"};
  EXPECT_EQ(runSystemTrustHelper(remove, openInput.get(), layout).status, SystemTrustHelperStatus::succeeded);
  EXPECT_EQ(trustOf(ours), StoreTrust::absent);

  const std::vector<std::vector<std::string_view>> wrong = {{}, {"Install"}, {"install", "extra"}, {"remove", "x"}, {"--help"}};
  for (const auto& arguments : wrong) {
    EXPECT_EQ(runSystemTrustHelper(arguments, openInput.get(), layout).status, SystemTrustHelperStatus::usage);
  }
}

TEST_F(SystemTrustHelperTest, InputBeyondTheLimitIsRefusedUnread) {
  // A certificate followed by more than 64 KiB: refused without the rest being taken in.
  FileDescriptor input = inputWith(ours.certificatePem() + std::string(kSystemTrustInputLimit, '\n'));
  const std::string_view install[] = {"install"};
  EXPECT_EQ(runSystemTrustHelper(install, input.get(), layout).status, SystemTrustHelperStatus::refused);
  EXPECT_TRUE(std::filesystem::is_empty(tree.localFolder()));
}

TEST(SystemTrustHelperProgramTest, ExitStatusTellsWhatHappened) {
  const std::filesystem::path helper = std::filesystem::path(NIMBRA_BINARY_DIR) / "tools/trust-helper/nimbra-zorve-trust-helper";
  ASSERT_TRUE(std::filesystem::exists(helper));
  ProcessCommand usage;
  usage.program = helper;
  usage.arguments = {"bogus"};
  EXPECT_EQ(runProcess(usage).exitCode, static_cast<int>(SystemTrustHelperStatus::usage));
  ProcessCommand refused;
  refused.program = helper;
  refused.arguments = {"install"};
  refused.standardInput = "not a certificate";
  const ProcessResult result = runProcess(refused);
  EXPECT_EQ(result.exitCode, static_cast<int>(SystemTrustHelperStatus::refused));
  EXPECT_NE(result.standardError.find("refused"), std::string::npos);
}

// polkit lets pkexec start only the program its action names: the one the application starts.
TEST(SystemTrustHelperProgramTest, PolkitActionNamesTheInstalledHelper) {
  const std::string policy =
      readFile(std::filesystem::path(NIMBRA_BINARY_DIR) / "tools/trust-helper/org.nimbra.zorve.trust-helper.policy");
  EXPECT_NE(policy.find("<annotate key=\"org.freedesktop.policykit.exec.path\">" +
                        installedSystemTrustHelperPath().string() + "</annotate>"),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("<allow_active>auth_admin</allow_active>"), std::string::npos);
}

}  // namespace
}  // namespace nimbra::trust
