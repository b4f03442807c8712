#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "localization/Localization.h"
#include "engine/tls/CertificateIssuer.h"
#include "engine/tls/LeafCertificateCache.h"
#include "engine/tls/RootCertificateExport.h"
#include "tests/engine/tls/MitmTestHarness.h"

namespace nimbra::tls::testing {
namespace {

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string nameEntry(X509* certificate, int nid) {
  X509_NAME* name = X509_get_subject_name(certificate);
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return "<none>";
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  EXPECT_EQ(ASN1_STRING_type(value), V_ASN1_UTF8STRING);
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));
}

// "DNS:x" / "IP:1.2.3.4" for every subject alternative name.
std::vector<std::string> alternativeNames(X509* certificate) {
  std::vector<std::string> names;
  auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; general && i < sk_GENERAL_NAME_num(general); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
    if (name->type == GEN_DNS) {
      names.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                           ASN1_STRING_length(name->d.dNSName)));
    } else if (name->type == GEN_IPADD) {
      char* text = nullptr;
      text = OPENSSL_buf2hexstr(name->d.iPAddress->data, name->d.iPAddress->length);
      names.push_back("IP:" + std::string(text));
      OPENSSL_free(text);
    } else {
      names.push_back("other");
    }
  }
  GENERAL_NAMES_free(general);
  return names;
}

struct Leaf {
  X509Ptr certificate;
  EvpPkeyPtr key;
};

std::optional<Leaf> leafFor(const std::string& host) {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  if (!nb_tls_mitm_leaf_for_host(host.c_str(), &certificate, &key)) return std::nullopt;
  return Leaf{X509Ptr(certificate), EvpPkeyPtr(key)};
}

bool verifiesAgainstRoot(X509* leaf, const std::string& host) {
  X509StorePtr store(X509_STORE_new());
  X509Ptr root = currentRootCertificate();
  X509_STORE_add_cert(store.get(), root.get());
  X509StoreCtxPtr context(X509_STORE_CTX_new());
  X509_STORE_CTX_init(context.get(), store.get(), leaf, nullptr);
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  if (ipAddressBytes(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size());
  }
  return X509_verify_cert(context.get()) == 1;
}

class RootCertificateAuthorityTest : public ::testing::Test {
 protected:
  PreparedAuthority authority;
};

TEST_F(RootCertificateAuthorityTest, RootIsATenYearSelfSignedAuthorityStoredAsKeyThenCertificate) {
  X509Ptr root = currentRootCertificate();
  ASSERT_TRUE(root);
  EXPECT_EQ(nameEntry(root.get(), NID_organizationName), "Nimbra Zorve");
  EXPECT_EQ(nameEntry(root.get(), NID_commonName), "Nimbra Zorve Root CA");
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(root.get()), X509_get_issuer_name(root.get())), 0);
  EXPECT_EQ(X509_get_version(root.get()), X509_VERSION_3);
  EXPECT_EQ(X509_check_ca(root.get()), 1);
  EXPECT_EQ(X509_get_pathlen(root.get()), 0);
  EXPECT_TRUE(X509_get_key_usage(root.get()) & KU_KEY_CERT_SIGN);
  EXPECT_NE(X509_get0_subject_key_id(root.get()), nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(root.get())), 2048);
  EXPECT_EQ(X509_get_signature_nid(root.get()), NID_sha256WithRSAEncryption);
  int days = 0, seconds = 0;
  ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(root.get()), X509_get0_notAfter(root.get()));
  EXPECT_EQ(days * 86'400 + seconds, 315'360'000 + 300);
  const ASN1_INTEGER* serial = X509_get0_serialNumber(root.get());
  EXPECT_EQ(serial->length, 20);
  EXPECT_GE(serial->data[0], 1);
  EXPECT_LE(serial->data[0], 127);

  ASSERT_EQ(authority.store->items.count("device-root-ca-v2"), 1u);
  const std::string& stored = authority.store->items["device-root-ca-v2"];
  EXPECT_EQ(stored.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_NE(stored.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_EQ(authority.store->writes, 1);
}

struct LeafCase {
  std::string host;
  std::string commonName;
  std::vector<std::string> names;
};

TEST_F(RootCertificateAuthorityTest, LeafNamesTheHostOnlyThroughStructuredNames) {
  const std::string longHost = std::string(60, 'a') + ".example.com";
  const std::vector<LeafCase> cases = {
      {"example.com", "example.com", {"DNS:example.com"}},
      {"192.168.1.10", "192.168.1.10", {"IP:C0:A8:01:0A"}},
      {"::1", "::1", {"IP:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:01"}},
      // Longer than a common name may be: named by the SAN alone.
      {longHost, "<none>", {"DNS:" + longHost}},
  };
  for (const auto& c : cases) {
    auto leaf = leafFor(c.host);
    ASSERT_TRUE(leaf) << c.host;
    X509* certificate = leaf->certificate.get();
    EXPECT_EQ(nameEntry(certificate, NID_commonName), c.commonName) << c.host;
    EXPECT_EQ(nameEntry(certificate, NID_organizationName), "Nimbra Zorve HTTPS Inspection");
    EXPECT_EQ(alternativeNames(certificate), c.names) << c.host;
    EXPECT_EQ(X509_check_ca(certificate), 0);
    EXPECT_TRUE(X509_get_extended_key_usage(certificate) & XKU_SSL_SERVER);
    EXPECT_EQ(X509_check_private_key(certificate, leaf->key.get()), 1);
    EXPECT_TRUE(verifiesAgainstRoot(certificate, c.host)) << c.host;
    int days = 0, seconds = 0;
    ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate), X509_get0_notAfter(certificate));
    EXPECT_EQ(days * 86'400 + seconds, 2'592'000 + 300);
  }
}

TEST_F(RootCertificateAuthorityTest, NoLeafForHostsThatAreNotHostNamesOrAddresses) {
  for (const std::string& host : {std::string("a.test,DNS:bank.test"), std::string("a.test, IP:10.0.0.1"),
                                  std::string("bank.test\nDNS:x"), std::string("under_score.test"),
                                  std::string("*.example.com"), std::string("-lead.test"), std::string("a..b"),
                                  std::string(64, 'a') + ".test", std::string(254, 'a'), std::string("")}) {
    EXPECT_FALSE(leafFor(host)) << host;
  }
  EXPECT_EQ(leafCacheSize(), 0u);
  X509* certificate = nullptr;
  EXPECT_FALSE(nb_tls_mitm_leaf_for_host("example.com", &certificate, nullptr));
  EXPECT_FALSE(nb_tls_mitm_leaf_for_host(nullptr, &certificate, nullptr));
}

TEST_F(RootCertificateAuthorityTest, HostsDifferingOnlyInCaseShareOneCachedLeaf) {
  auto first = leafFor("Example.COM");
  auto second = leafFor("example.com");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->certificate.get(), second->certificate.get());
  EXPECT_EQ(leafCacheSize(), 1u);
}

TEST_F(RootCertificateAuthorityTest, LeafExpiringWithinADayIsIssuedAgain) {
  const std::time_t now = std::time(nullptr);
  // Issued 29.5 days ago: twelve hours left.
  setCertificateClockForTesting([=] { return now - 29 * 86'400 - 43'200; });
  auto old = leafFor("renew.test");
  setCertificateClockForTesting([=] { return now; });
  auto fresh = leafFor("renew.test");
  ASSERT_TRUE(old && fresh);
  EXPECT_NE(X509_cmp(old->certificate.get(), fresh->certificate.get()), 0);
  EXPECT_GT(*certificateExpiry(fresh->certificate.get()), now + 29 * 86'400);
  EXPECT_EQ(leafCacheSize(), 1u);
  // A leaf with days left is served from the cache.
  auto again = leafFor("renew.test");
  EXPECT_EQ(again->certificate.get(), fresh->certificate.get());
}

TEST(LeafCertificateCache, SixtyFifthHostEvictsTheFirstEvenWhenJustUsed) {
  auto root = makeRootCertificate(std::time(nullptr));
  ASSERT_TRUE(root);
  LeafCertificateCache cache;
  const std::time_t now = std::time(nullptr);
  for (int i = 0; i < 64; ++i) cache.insert("host" + std::to_string(i) + ".test", *root);
  EXPECT_EQ(cache.size(), 64u);
  ASSERT_TRUE(cache.find("HOST0.test", now));  // a hit does not protect it
  cache.insert("host64.test", *root);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(cache.find("host0.test", now));
  EXPECT_TRUE(cache.find("host1.test", now));
  EXPECT_TRUE(cache.find("host64.test", now));
}

TEST_F(RootCertificateAuthorityTest, PreparingAgainKeepsTheAuthorityAndRewritesTheFilesWithNewIdentifiers) {
  X509Ptr before = currentRootCertificate();
  const auto profile = authority.folder / "Nimbra-Root-CA.mobileconfig";
  const std::string firstProfile = readFile(profile);
  char message[kMitmErrorBufferSize] = {};
  ASSERT_TRUE(nb_tls_mitm_prepare_ca(authority.folder.path().c_str(), message, sizeof message)) << message;
  EXPECT_EQ(currentRootCertificate().get(), before.get());
  EXPECT_EQ(authority.store->writes, 1);
  EXPECT_EQ(authority.store->reads, 1);
  EXPECT_NE(readFile(profile), firstProfile);
  EXPECT_EQ(nb_tls_mitm_profile_path(), profile.string());
}

TEST_F(RootCertificateAuthorityTest, ExportsDerPemAndProfileReadableOnlyByTheUser) {
  X509Ptr root = currentRootCertificate();
  const std::string der = readFile(authority.folder / "Nimbra-Root-CA.cer");
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr fromDer(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  ASSERT_TRUE(fromDer);
  EXPECT_EQ(X509_cmp(fromDer.get(), root.get()), 0);
  const std::string pem = readFile(authority.folder / "Nimbra-Root-CA.crt");
  EXPECT_EQ(pem, nimbra::testing::pemOf(root.get()));
  EXPECT_EQ(pem.find("PRIVATE KEY"), std::string::npos);
  for (const char* name : {"Nimbra-Root-CA.cer", "Nimbra-Root-CA.crt", "Nimbra-Root-CA.mobileconfig"}) {
    struct stat info {};
    ASSERT_EQ(::stat((authority.folder / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }

  const std::string xml = readFile(authority.folder / "Nimbra-Root-CA.mobileconfig");
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"", 0), 0u);
  plist_t profile = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &profile);
  ASSERT_NE(profile, nullptr);
  auto text = [](plist_t dictionary, const char* key) {
    char* value = nullptr;
    plist_get_string_val(plist_dict_get_item(dictionary, key), &value);
    std::string result = value ? value : "<missing>";
    free(value);
    return result;
  };
  EXPECT_EQ(plist_dict_get_size(profile), 10u);
  EXPECT_EQ(text(profile, "PayloadType"), "Configuration");
  EXPECT_EQ(text(profile, "PayloadIdentifier"), "org.nimbra.zorve.mitm.profile");
  EXPECT_EQ(text(profile, "PayloadDisplayName"), "Nimbra Zorve HTTPS Inspection CA");
  EXPECT_EQ(text(profile, "PayloadOrganization"), "Nimbra Zorve");
  EXPECT_EQ(text(profile, "PayloadDescription"), localized("安装后仍需在证书信任设置中手动开启完全信任。"));
  uint8_t removalDisallowed = 1;
  plist_get_bool_val(plist_dict_get_item(profile, "PayloadRemovalDisallowed"), &removalDisallowed);
  EXPECT_EQ(removalDisallowed, 0);
  uint64_t version = 0;
  plist_get_uint_val(plist_dict_get_item(profile, "PayloadVersion"), &version);
  EXPECT_EQ(version, 1u);
  EXPECT_NE(text(plist_dict_get_item(profile, "ConsentText"), "default"), "<missing>");
  const std::string uuid = text(profile, "PayloadUUID");
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << uuid;
  plist_t content = plist_dict_get_item(profile, "PayloadContent");
  ASSERT_EQ(plist_array_get_size(content), 1u);
  plist_t payload = plist_array_get_item(content, 0);
  EXPECT_EQ(plist_dict_get_size(payload), 8u);
  EXPECT_EQ(text(payload, "PayloadType"), "com.apple.security.root");
  EXPECT_EQ(text(payload, "PayloadIdentifier"), "org.nimbra.zorve.mitm.root");
  EXPECT_EQ(text(payload, "PayloadCertificateFileName"), "Nimbra-Root-CA.cer");
  EXPECT_NE(text(payload, "PayloadUUID"), uuid);
  char* data = nullptr;
  uint64_t length = 0;
  plist_get_data_val(plist_dict_get_item(payload, "PayloadContent"), &data, &length);
  EXPECT_EQ(std::string(data, length), der);
  free(data);
  plist_free(profile);
}

TEST(RootCertificateAuthorityStore, StoredAuthorityIsLoadedAndUnusableItemsAreReplaced) {
  nimbra::testing::TemporaryFolder folder;
  auto store = std::make_shared<InMemoryRootCertificateStore>();
  setRootCertificateSecretStore(store);
  auto valid = makeRootCertificate(std::time(nullptr));
  ASSERT_TRUE(valid);
  auto pemOfKey = [](EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
  };
  const std::string validItem = pemOfKey(valid->key.get()) + nimbra::testing::pemOf(valid->certificate.get());
  nimbra::testing::TestCertificateAuthority other;
  auto otherLeaf = other.issue({{"not-a-ca.test"}, {}, -300, 86'400});
  auto someKey = makeRsaKey();

  struct Case {
    const char* label;
    std::string item;
    bool keeps;
  };
  const std::vector<Case> cases = {
      {"valid", validItem, true},
      {"empty", "", false},
      {"not_pem", "hello", false},
      {"key_of_another_certificate", pemOfKey(someKey.get()) + nimbra::testing::pemOf(valid->certificate.get()), false},
      {"not_an_authority", pemOfKey(otherLeaf.key.get()) + nimbra::testing::pemOf(otherLeaf.certificate.get()), false},
  };
  for (const auto& c : cases) {
    nb_tls_mitm_forget_ca();
    store->items = {{"device-root-ca-v2", c.item}, {"device-root-ca-v1", "old"}};
    store->writes = 0;
    char message[kMitmErrorBufferSize] = {};
    ASSERT_TRUE(nb_tls_mitm_prepare_ca(folder.path().c_str(), message, sizeof message)) << c.label << message;
    const bool same = X509_cmp(currentRootCertificate().get(), valid->certificate.get()) == 0;
    EXPECT_EQ(same, c.keeps) << c.label;
    EXPECT_EQ(store->writes, c.keeps ? 0 : 1) << c.label;
    EXPECT_EQ(store->items["device-root-ca-v2"] == c.item, c.keeps) << c.label;
    // The retired account's item goes once a new authority has been stored.
    EXPECT_EQ(store->items.count("device-root-ca-v1"), c.keeps ? 1u : 0u) << c.label;
  }
  nb_tls_mitm_forget_ca();
  setRootCertificateSecretStore(nullptr);
}

struct StoreFailureCase {
  const char* label;
  SecretStoreStatus state;
  bool failWrites;
  std::string message;
};

TEST(RootCertificateAuthorityStore, UnreachableLockedOrFailingStoreNeverYieldsAnAuthority) {
  nimbra::testing::TemporaryFolder folder;
  const std::vector<StoreFailureCase> cases = {
      {"locked", SecretStoreStatus::locked, false,
       localized("系统密钥环已锁定。请先解锁密钥环再开启 HTTPS 解密；已保存的 Nimbra CA 不会被替换。")},
      {"unavailable", SecretStoreStatus::unavailable, false,
       localized("找不到系统密钥环服务（Secret Service），无法安全保存 Nimbra CA 私钥，HTTPS 解密保持关闭。")},
      {"write_fails", SecretStoreStatus::ok, true, localized("无法把 Nimbra CA 私钥保存到共享 Keychain。")},
  };
  for (const auto& c : cases) {
    nb_tls_mitm_forget_ca();
    auto store = std::make_shared<InMemoryRootCertificateStore>();
    store->state = c.state;
    store->failWrites = c.failWrites;
    store->items = {{"device-root-ca-v2", "kept"}};
    if (c.failWrites) store->items.clear();
    setRootCertificateSecretStore(store);
    char message[kMitmErrorBufferSize] = {};
    EXPECT_FALSE(nb_tls_mitm_prepare_ca(folder.path().c_str(), message, sizeof message)) << c.label;
    EXPECT_EQ(std::string(message), c.message) << c.label;
    EXPECT_FALSE(nb_tls_mitm_ca_ready()) << c.label;
    if (!c.failWrites) {
      EXPECT_EQ(store->items["device-root-ca-v2"], "kept") << c.label;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "Nimbra-Root-CA.cer")) << c.label;
    EXPECT_FALSE(nb_tls_mitm_profile_path()) << c.label;
  }
  setRootCertificateSecretStore(nullptr);
}

TEST_F(RootCertificateAuthorityTest, ForgottenAuthorityIsLoadedAgainFromTheStore) {
  X509Ptr before = currentRootCertificate();
  ASSERT_TRUE(leafFor("example.com"));
  nb_tls_mitm_forget_ca();
  EXPECT_FALSE(nb_tls_mitm_ca_ready());
  EXPECT_FALSE(nb_tls_mitm_profile_path());
  EXPECT_FALSE(leafFor("example.com"));
  EXPECT_EQ(leafCacheSize(), 0u);  // leaves of the forgotten authority are gone with it
  char message[kMitmErrorBufferSize] = {};
  ASSERT_TRUE(nb_tls_mitm_prepare_ca(authority.folder.path().c_str(), message, sizeof message)) << message;
  EXPECT_EQ(X509_cmp(currentRootCertificate().get(), before.get()), 0);
  EXPECT_EQ(authority.store->writes, 1);
}

TEST(RootCertificateAuthorityPreparation, EmptyDirectoryIsRefusedBeforeTouchingTheStore) {
  auto store = std::make_shared<InMemoryRootCertificateStore>();
  setRootCertificateSecretStore(store);
  char message[kMitmErrorBufferSize] = {};
  EXPECT_FALSE(nb_tls_mitm_prepare_ca("", message, sizeof message));
  EXPECT_EQ(std::string(message), localized("证书文件夹的路径为空。"));
  EXPECT_FALSE(nb_tls_mitm_prepare_ca(nullptr, nullptr, 0));
  EXPECT_EQ(store->reads, 0);
  setRootCertificateSecretStore(nullptr);
}

TEST(RootCertificateAuthorityPreparation, ErrorTextIsCutAtAWholeCharacterAndAlwaysValidUtf8) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  nb_tls_mitm_copy_error("密钥环", buffer, 8);  // 9 bytes: only two characters fit
  EXPECT_EQ(std::string(buffer), "密钥");
  nb_tls_mitm_copy_error("abc", buffer, 8);
  EXPECT_EQ(std::string(buffer), "abc");
  char large[64];
  nb_tls_mitm_copy_error("bad \xff byte", large, sizeof large);
  EXPECT_EQ(std::string(large), "Unknown certificate error");
  char untouched[2] = {'q', 'q'};
  nb_tls_mitm_copy_error("abc", untouched, 0);
  EXPECT_EQ(untouched[0], 'q');
  nb_tls_mitm_copy_error("abc", nullptr, 10);
}

}  // namespace
}  // namespace nimbra::tls::testing
