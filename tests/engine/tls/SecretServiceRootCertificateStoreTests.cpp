#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "localization/Localization.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/RootCertificateSecretStore.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra::tls {
namespace {

using nimbra::testing::PrivateSecretService;
using nimbra::testing::TemporaryFolder;

// True when any file below `folder` holds private key material.
bool anyFileHoldsAPrivateKey(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    if (content.find("PRIVATE KEY") != std::string::npos) return true;
  }
  return false;
}

const SecretSchema* itemSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.nimbra.zorve.RootCertificate";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// How many items carry the root CA's attributes, locked or not.
int storedItemCount() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return -1;
  }
  GHashTable* attributes = secret_attributes_build(itemSchema(), "service", "org.nimbra.zorve.mitm.root", "account",
                                                   "device-root-ca-v2", nullptr);
  GList* items = secret_service_search_sync(service, itemSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
  const int count = error ? -1 : static_cast<int>(g_list_length(items));
  g_clear_error(&error);
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return count;
}

bool lockDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool locked = false;
  if (collection) {
    GList* objects = g_list_append(nullptr, collection);
    locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) && secret_collection_get_locked(collection);
    g_list_free(objects);
    g_object_unref(collection);
  }
  g_clear_error(&error);
  g_object_unref(service);
  return locked;
}

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    keyring = PrivateSecretService::start(&reason);
    if (!keyring) GTEST_SKIP() << "No Secret Service for this test: " << reason;
    nb_tls_mitm_forget_ca();
    setRootCertificateSecretStore(nullptr);
  }
  void TearDown() override { nb_tls_mitm_forget_ca(); }

  X509Ptr prepare(std::string* message = nullptr) {
    char buffer[kMitmErrorBufferSize] = {};
    const bool prepared = nb_tls_mitm_prepare_ca(folder.path().c_str(), buffer, sizeof buffer);
    if (message) *message = buffer;
    return prepared ? currentRootCertificate() : nullptr;
  }

  std::unique_ptr<PrivateSecretService> keyring;
  TemporaryFolder folder;
};

TEST_F(SecretServiceStoreTest, StoresTheAuthorityOnceAndLoadsTheSameOneOnTheNextStart) {
  std::string message;
  X509Ptr first = prepare(&message);
  ASSERT_TRUE(first) << message;
  EXPECT_EQ(storedItemCount(), 1);
  // What the next start does: nothing in memory, everything from the keyring.
  nb_tls_mitm_forget_ca();
  X509Ptr second = prepare(&message);
  ASSERT_TRUE(second) << message;
  EXPECT_EQ(X509_cmp(first.get(), second.get()), 0);
  EXPECT_EQ(storedItemCount(), 1);
  EXPECT_FALSE(anyFileHoldsAPrivateKey(folder.path()));
  EXPECT_TRUE(std::filesystem::exists(folder / "Nimbra-Root-CA.crt"));
}

TEST_F(SecretServiceStoreTest, ItemRoundTripsAndIsReplacedNotDuplicated) {
  auto store = makeSecretServiceRootCertificateStore();
  EXPECT_EQ(store->read("device-root-ca-v2").status, SecretStoreStatus::missing);
  ASSERT_EQ(store->write("device-root-ca-v2", "first"), SecretStoreStatus::ok);
  ASSERT_EQ(store->write("device-root-ca-v2", "second"), SecretStoreStatus::ok);
  const auto read = store->read("device-root-ca-v2");
  EXPECT_EQ(read.status, SecretStoreStatus::ok);
  EXPECT_EQ(read.data, "second");
  EXPECT_EQ(storedItemCount(), 1);
  EXPECT_EQ(store->read("device-root-ca-v1").status, SecretStoreStatus::missing);
  EXPECT_EQ(store->remove("device-root-ca-v2"), SecretStoreStatus::ok);
  EXPECT_EQ(store->read("device-root-ca-v2").status, SecretStoreStatus::missing);
}

TEST_F(SecretServiceStoreTest, LockedKeyringIsReportedAndNeverGetsASecondAuthority) {
  const std::string lockedMessage =
      localized("系统密钥环已锁定。请先解锁密钥环再开启 HTTPS 解密；已保存的 Nimbra CA 不会被替换。");
  // Locked before anything was stored: nothing can be stored either.
  ASSERT_TRUE(lockDefaultCollection());
  std::string message;
  EXPECT_FALSE(prepare(&message));
  EXPECT_EQ(message, lockedMessage);
  EXPECT_EQ(storedItemCount(), 0);
  EXPECT_FALSE(nb_tls_mitm_ca_ready());

  NBLocalMITMError error;
  EXPECT_FALSE(NBLocalMITMBridge::prepareCertificateInDirectory(folder.path(), &error));
  EXPECT_EQ(error.code, NBLocalMITMError::preparationFailed);
  EXPECT_EQ(error.localizedDescription, lockedMessage);
  EXPECT_FALSE(std::filesystem::exists(folder / "Nimbra-Root-CA.cer"));
}

TEST_F(SecretServiceStoreTest, StoredAuthorityInALockedKeyringIsKeptNotReplaced) {
  ASSERT_TRUE(prepare());
  nb_tls_mitm_forget_ca();
  ASSERT_TRUE(lockDefaultCollection());
  std::string message;
  EXPECT_FALSE(prepare(&message));
  EXPECT_EQ(message, localized("系统密钥环已锁定。请先解锁密钥环再开启 HTTPS 解密；已保存的 Nimbra CA 不会被替换。"));
  EXPECT_EQ(storedItemCount(), 1);
  EXPECT_EQ(makeSecretServiceRootCertificateStore()->read("device-root-ca-v2").status, SecretStoreStatus::locked);
}

TEST(SecretServiceUnavailable, PreparationFailsClearlyAndWritesNothingSecret) {
  TemporaryFolder folder;
  const testing::UnreachableSecretService noSecretService;
  nb_tls_mitm_forget_ca();
  setRootCertificateSecretStore(nullptr);
  NBLocalMITMError error;
  EXPECT_FALSE(NBLocalMITMBridge::prepareCertificateInDirectory(folder.path(), &error));
  EXPECT_EQ(error.code, NBLocalMITMError::preparationFailed);
  EXPECT_EQ(error.localizedDescription,
            localized("找不到系统密钥环服务（Secret Service），无法安全保存 Nimbra CA 私钥，HTTPS 解密保持关闭。"));
  EXPECT_FALSE(nb_tls_mitm_ca_ready());
  EXPECT_FALSE(anyFileHoldsAPrivateKey(folder.path()));
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  for (const char* folderName : {data, config}) {
    if (folderName) {
      EXPECT_FALSE(anyFileHoldsAPrivateKey(folderName)) << folderName;
    }
  }
}

}  // namespace
}  // namespace nimbra::tls
