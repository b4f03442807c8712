#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/trust/CertificateBytes.h"
#include "platform/trust/NssCertificateDatabase.h"
#include "platform/trust/NssDatabaseLocations.h"
#include "platform/trust/RootCertificateIdentity.h"
#include "tests/support/RootCertificateFixtures.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra::trust {
namespace {

using testing::addToNssDatabase;
using testing::listNssDatabase;
using testing::makeNssDatabase;
using testing::makeRootLikeCertificate;
using testing::RootCertificateShape;
using testing::TemporaryFolder;
using testing::TestIdentity;

class NssCertificateDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = testing::certutilProgram();
    if (!program) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    tool.program = *program;
    makeNssDatabase(folder.path());
  }

  NssCertificateDatabase database() const { return NssCertificateDatabase(tool, folder.path()); }
  std::optional<StoreTrust> trustOf(const TestIdentity& identity) const {
    return database().trustOf(testing::derOf(identity.certificate.get()));
  }

  CertutilTool tool;
  TemporaryFolder folder;
  TestIdentity ours = makeRootLikeCertificate();
};

TEST_F(NssCertificateDatabaseTest, TrustFollowsTheSslFlagsOfTheExactCertificate) {
  struct Case {
    const char* trust;
    StoreTrust expected;
  };
  const Case cases[] = {
      {"C,,", StoreTrust::trusted},
      {"CT,C,C", StoreTrust::trusted},
      {"c,,", StoreTrust::installed},
      {"p,,", StoreTrust::installed},
      {",,", StoreTrust::installed},
      {",C,C", StoreTrust::installed},  // trusted for mail and code, not for web servers
  };
  for (const auto& c : cases) {
    TemporaryFolder caseFolder;
    makeNssDatabase(caseFolder.path());
    addToNssDatabase(caseFolder.path(), ours.certificate.get(), "Nimbra Zorve Root CA", c.trust);
    EXPECT_EQ(NssCertificateDatabase(tool, caseFolder.path()).trustOf(testing::derOf(ours.certificate.get())),
              c.expected)
        << c.trust;
  }
}

TEST_F(NssCertificateDatabaseTest, AnotherKeyWithTheSameSubjectIsNotOurs) {
  EXPECT_EQ(trustOf(ours), StoreTrust::absent);
  const TestIdentity previous = makeRootLikeCertificate();
  addToNssDatabase(folder.path(), previous.certificate.get(), "Nimbra Zorve Root CA", "C,,");
  EXPECT_EQ(trustOf(ours), StoreTrust::absent);
  // Both generations side by side: each keeps its own trust.
  addToNssDatabase(folder.path(), ours.certificate.get(), "Nimbra Zorve Root CA (new)", "p,,");
  EXPECT_EQ(trustOf(ours), StoreTrust::installed);
  EXPECT_EQ(trustOf(previous), StoreTrust::trusted);
}

TEST_F(NssCertificateDatabaseTest, FolderWithoutADatabaseCannotBeRead) {
  TemporaryFolder empty;
  std::string error;
  EXPECT_EQ(NssCertificateDatabase(tool, empty / "nowhere").trustOf(testing::derOf(ours.certificate.get()), &error),
            std::nullopt);
  EXPECT_FALSE(error.empty());
}

TEST_F(NssCertificateDatabaseTest, InstallReplacesEveryEarlierCopyAndLeavesOtherCertificates) {
  const TestIdentity previous = makeRootLikeCertificate();
  const TestIdentity unrelated = makeRootLikeCertificate({.organization = "Example", .commonName = "Example Root"});
  const TestIdentity namesake = makeRootLikeCertificate({.organization = "Other", .commonName = "Nimbra Fan Club CA"});
  addToNssDatabase(folder.path(), previous.certificate.get(), "Nimbra Zorve Root CA 1111111111111111", "C,,");
  // The same certificate imported earlier by a browser, distrusted there: re-adding it under a new
  // nickname would only change its trust and keep the old nickname.
  addToNssDatabase(folder.path(), ours.certificate.get(), "Nimbra Zorve - Nimbra Zorve Root CA", "p,,");
  addToNssDatabase(folder.path(), unrelated.certificate.get(), "Example Root", "C,,");
  addToNssDatabase(folder.path(), namesake.certificate.get(), "Nimbra Fan Club CA", "C,,");

  std::string error;
  ASSERT_TRUE(database().installTrustedRoot(ours.certificate.get(), &error)) << error;

  EXPECT_EQ(trustOf(ours), StoreTrust::trusted);
  EXPECT_EQ(trustOf(previous), StoreTrust::absent);
  EXPECT_EQ(trustOf(namesake), StoreTrust::trusted);
  const std::string listing = listNssDatabase(folder.path());
  EXPECT_NE(listing.find("Example Root"), std::string::npos) << listing;
  const std::string nickname = nssNicknameForRootCertificate(testing::derOf(ours.certificate.get()));
  EXPECT_NE(listing.find(nickname), std::string::npos) << listing;
  EXPECT_EQ(listing.find("1111111111111111"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Nimbra Zorve - Nimbra Zorve Root CA"), std::string::npos) << listing;

  // Installing again changes nothing.
  ASSERT_TRUE(database().installTrustedRoot(ours.certificate.get(), &error)) << error;
  EXPECT_EQ(trustOf(ours), StoreTrust::trusted);
}

TEST_F(NssCertificateDatabaseTest, RemovalTakesEveryGenerationAndSucceedsWithNothingToRemove) {
  std::string error;
  EXPECT_TRUE(database().removeRootCertificates(&error)) << error;
  const TestIdentity previous = makeRootLikeCertificate();
  const TestIdentity unrelated = makeRootLikeCertificate({.organization = "Example", .commonName = "Example Root"});
  addToNssDatabase(folder.path(), previous.certificate.get(), "Nimbra Zorve Root CA old", "C,,");
  addToNssDatabase(folder.path(), ours.certificate.get(), "Nimbra Zorve Root CA new", "C,,");
  addToNssDatabase(folder.path(), unrelated.certificate.get(), "Example Root", "C,,");

  ASSERT_TRUE(database().removeRootCertificates(&error)) << error;
  EXPECT_EQ(trustOf(ours), StoreTrust::absent);
  EXPECT_EQ(trustOf(previous), StoreTrust::absent);
  EXPECT_NE(listNssDatabase(folder.path()).find("Example Root"), std::string::npos);
}

TEST_F(NssCertificateDatabaseTest, CreateMakesAPrivateDatabaseFolder) {
  TemporaryFolder home;
  const auto nssdb = home / ".pki" / "nssdb";
  std::string error;
  ASSERT_TRUE(NssCertificateDatabase(tool, nssdb).create(&error)) << error;
  EXPECT_TRUE(holdsNssDatabase(nssdb));
  struct stat info{};
  ASSERT_EQ(::stat(nssdb.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(NssCertificateDatabaseTest, FindsTheUserDatabaseAndFirefoxProfilesThatHaveOne) {
  TemporaryFolder home;
  const auto firefox = home / ".mozilla" / "firefox";
  makeNssDatabase(home / ".pki" / "nssdb");
  makeNssDatabase(firefox / "with.default");
  std::filesystem::create_directories(firefox / "without.default");
  {
    std::ofstream ini(firefox / "profiles.ini");
    ini << "[Profile0]\nIsRelative=1\nPath=with.default\n"
           "[Profile1]\nIsRelative=1\nPath=without.default\n"
           "[Profile2]\nIsRelative=1\nPath=missing.default\n"
           "[Profile3]\nIsRelative=0\nPath=" << (home / ".pki" / "nssdb").string() << "\n";
  }
  const NssDatabaseLocations locations = findNssDatabases(home.path());
  EXPECT_EQ(locations.userDatabase, home / ".pki" / "nssdb");
  EXPECT_EQ(locations.existingDatabases(),
            (std::vector<std::filesystem::path>{home / ".pki" / "nssdb", firefox / "with.default"}));
  // A profile folder only holds a database when Firefox made one; we never create one there.
  EXPECT_FALSE(std::filesystem::exists(firefox / "without.default" / "cert9.db"));
}

TEST_F(NssCertificateDatabaseTest, LinkedCert9DatabaseIsNotTaken) {
  TemporaryFolder home;
  const auto profile = home / "profile";
  std::filesystem::create_directories(profile);
  std::filesystem::create_symlink(folder / "cert9.db", profile / "cert9.db");
  EXPECT_FALSE(holdsNssDatabase(profile));
  EXPECT_TRUE(holdsNssDatabase(folder.path()));
}

}  // namespace
}  // namespace nimbra::trust
