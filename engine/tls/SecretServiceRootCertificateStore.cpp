#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "engine/tls/RootCertificateSecretStore.h"
#include "platform/ApplicationIdentity.h"

namespace nimbra::tls {
namespace {

constexpr const char* kItemLabel = "Nimbra Zorve root certificate";

struct GErrorDeleter { void operator()(GError* e) const { g_error_free(e); } };
struct GObjectDeleter { void operator()(gpointer o) const { g_object_unref(o); } };
struct GHashTableDeleter { void operator()(GHashTable* t) const { g_hash_table_unref(t); } };
struct SecretValueDeleter { void operator()(SecretValue* v) const { secret_value_unref(v); } };
struct ItemListDeleter {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;

// Items are found by their attributes alone, so a store written by another build still matches.
const SecretSchema* rootCertificateSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.nimbra.zorve.RootCertificate";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

std::string messageOf(const ErrorPtr& error) { return error && error->message ? error->message : std::string(); }

class SecretServiceRootCertificateStore final : public RootCertificateSecretStore {
 public:
  SecretReadResult read(std::string_view account) override {
    ErrorPtr error;
    ServicePtr service = connect(error);
    if (!service) return {SecretStoreStatus::unavailable, {}, messageOf(error)};
    const std::string accountText(account);
    AttributesPtr attributes = attributesFor(accountText);
    GError* raw = nullptr;
    // No unlocking here: a locked keyring answers a search with its locked items, and those
    // must never be taken for "no item" (that would replace the stored authority).
    ItemListPtr items(secret_service_search_sync(service.get(), rootCertificateSchema(), attributes.get(),
                                                 SECRET_SEARCH_ALL, nullptr, &raw));
    error.reset(raw);
    if (error) return {SecretStoreStatus::failed, {}, messageOf(error)};
    bool sawLocked = false;
    for (GList* node = items.get(); node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (secret_item_get_locked(item)) {
        sawLocked = true;
        continue;
      }
      raw = nullptr;
      if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
        error.reset(raw);
        return {SecretStoreStatus::failed, {}, messageOf(error)};
      }
      ValuePtr value(secret_item_get_secret(item));
      if (!value) return {SecretStoreStatus::ok, {}, {}};
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      return {SecretStoreStatus::ok, std::string(bytes ? bytes : "", bytes ? length : 0), {}};
    }
    if (sawLocked) return {SecretStoreStatus::locked, {}, {}};
    return {SecretStoreStatus::missing, {}, {}};
  }

  SecretStoreStatus write(std::string_view account, std::string_view data) override {
    ErrorPtr error;
    ServicePtr service = connect(error);
    if (!service) return SecretStoreStatus::unavailable;
    GError* raw = nullptr;
    CollectionPtr collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, &raw));
    error.reset(raw);
    // Without a default collection storing would have to prompt for a new keyring; with a locked
    // one it would prompt to unlock. Neither can be answered from the proxy, so report instead.
    if (!collection) return SecretStoreStatus::failed;
    if (secret_collection_get_locked(collection.get())) return SecretStoreStatus::locked;
    const std::string accountText(account);
    AttributesPtr attributes = attributesFor(accountText);
    ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
    raw = nullptr;
    const gboolean stored = secret_service_store_sync(service.get(), rootCertificateSchema(), attributes.get(),
                                                      SECRET_COLLECTION_DEFAULT, kItemLabel, value.get(), nullptr,
                                                      &raw);
    error.reset(raw);
    return stored ? SecretStoreStatus::ok : SecretStoreStatus::failed;
  }

  SecretStoreStatus remove(std::string_view account) override {
    ErrorPtr error;
    ServicePtr service = connect(error);
    if (!service) return SecretStoreStatus::unavailable;
    const std::string accountText(account);
    AttributesPtr attributes = attributesFor(accountText);
    GError* raw = nullptr;
    const gboolean removed =
        secret_service_clear_sync(service.get(), rootCertificateSchema(), attributes.get(), nullptr, &raw);
    error.reset(raw);
    if (error) return SecretStoreStatus::failed;
    return removed ? SecretStoreStatus::ok : SecretStoreStatus::missing;
  }

 private:
  static ServicePtr connect(ErrorPtr& error) {
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    error.reset(raw);
    return service;
  }

  AttributesPtr attributesFor(const std::string& account) const {
    AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
  }

  std::string service_ = rootCertificateServiceName();
};

}  // namespace

std::string rootCertificateServiceName() {
  return std::string(kApplicationIdentifier) + std::string(kRootCertificateServiceSuffix);
}

std::unique_ptr<RootCertificateSecretStore> makeSecretServiceRootCertificateStore() {
  return std::make_unique<SecretServiceRootCertificateStore>();
}

}  // namespace nimbra::tls
