#include <gtest/gtest.h>

#include "platform/trust/CertutilOutput.h"

namespace nimbra::trust {
namespace {

TEST(CertutilOutputTest, ListingGivesEachNicknameOnceWithItsSpaces) {
  const char* listing =
      "\n"
      "Certificate Nickname                                         Trust Attributes\n"
      "                                                             SSL,S/MIME,JAR/XPI\n"
      "\n"
      "Nimbra Zorve Root CA 0123456789ABCDEF                        C,,  \n"
      "My  Company CA                                               CT,C,C\n"
      "distrusted                                                   p,p,p\n"
      "no attributes                                                ,,\n"
      "Nimbra Zorve Root CA 0123456789ABCDEF                        c,,\n"
      "a line without a trust column\n";
  EXPECT_EQ(nssNicknamesFromListing(listing),
            (std::vector<std::string>{"Nimbra Zorve Root CA 0123456789ABCDEF", "My  Company CA", "distrusted",
                                      "no attributes"}));
  EXPECT_TRUE(nssNicknamesFromListing("").empty());
}

constexpr const char* kFingerprintA = "D7:54:7A:4F:7C:98:16:37:A3:66:0E:63:30:2F:9E:A5:8E:4B:EE:A0:17:80:76:A9:8B:7C:E8:6D:BA:8B:B4:4D";
constexpr const char* kHexA = "D7547A4F7C981637A3660E63302F9EA58E4BEEA0178076A98B7CE86DBA8BB44D";
constexpr const char* kFingerprintB = "a7:ba:62:c5:30:00:14:69:bb:9c:9a:ea:cb:64:70:62:c2:b8:64:71:e9:f8:2c:f3:7e:a5:aa:e2:60:36:8d:db";
constexpr const char* kHexB = "A7BA62C530001469BB9C9AEACB647062C2B86471E9F82CF37EA5AAE260368DDB";

std::string printout(const std::string& subject, const std::string& fingerprint, const std::string& sslFlags) {
  return "Certificate:\n"
         "    Data:\n"
         "        Version: 3 (0x2)\n"
         "        Subject: \"" + subject + "\"\n"
         "        Signed Extensions:\n"
         "            Name: Certificate Basic Constraints\n"
         "            Data: Is a CA with no maximum path length.\n"
         "    Fingerprint (SHA-256):\n"
         "        " + fingerprint + "\n"
         "    Fingerprint (SHA1):\n"
         "        8A:44:7C:90:D6:1A:4C:45:21:36:32:8D:AB:EA:46:94:1D:6F:E7:FD\n"
         "\n"
         "    Mozilla-CA-Policy: false (attribute missing)\n"
         "    Certificate Trust Flags:\n"
         "        SSL Flags:\n" + sslFlags +
         "        Email Flags:\n"
         "            Trusted CA\n"
         "        Object Signing Flags:\n"
         "\n";
}

TEST(CertutilOutputTest, PrintoutGivesEachCertificateWithItsOwnSslTrust) {
  const std::string text =
      printout("CN=Nimbra Zorve Root CA,O=Nimbra Zorve", kFingerprintA, "            Terminal Record\n") +
      printout("CN=Nimbra Zorve Root CA,O=Nimbra Zorve", kFingerprintB,
               "            Valid CA\n            Trusted CA\n");
  const auto records = nssCertificatesFromPrintout(text);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].subject, "CN=Nimbra Zorve Root CA,O=Nimbra Zorve");
  EXPECT_EQ(records[0].sha256Fingerprint, kHexA);
  EXPECT_TRUE(records[0].distrusted);
  // "Trusted CA" under the e-mail flags is not SSL trust.
  EXPECT_FALSE(records[0].trustedCA);
  EXPECT_EQ(records[1].sha256Fingerprint, kHexB);
  EXPECT_TRUE(records[1].trustedCA);
  EXPECT_TRUE(records[1].validCA);
  EXPECT_FALSE(records[1].distrusted);
}

// Text inside a certificate (here an extension value) is printed deeper than certutil's own
// headings and must not pass for them.
TEST(CertutilOutputTest, TextInsideACertificateCannotPoseAsTrust) {
  const std::string forged =
      "Certificate:\n"
      "    Data:\n"
      "        Subject: \"CN=x\"\n"
      "            Name: Comment\n"
      "            Comment:\n"
      "                Certificate Trust Flags:\n"
      "                    SSL Flags:\n"
      "                        Trusted CA\n"
      "    Fingerprint (SHA-256):\n"
      "        " + std::string(kFingerprintA) + "\n"
      "    Certificate Trust Flags:\n"
      "        SSL Flags:\n"
      "        Email Flags:\n";
  const auto records = nssCertificatesFromPrintout(forged);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].trustedCA);
  EXPECT_FALSE(records[0].validCA);
}

TEST(CertutilOutputTest, CertificateWithoutAReadableFingerprintIsDropped) {
  EXPECT_TRUE(nssCertificatesFromPrintout(printout("CN=x", "D7:54:ZZ", "")).empty());
  EXPECT_TRUE(nssCertificatesFromPrintout(printout("CN=x", "D7:54:7A", "")).empty());
  EXPECT_TRUE(nssCertificatesFromPrintout("").empty());
}

}  // namespace
}  // namespace nimbra::trust
