#include "engine/tls/RootCertificateAuthority.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <cstring>
#include <mutex>

#include "localization/Localization.h"
#include "engine/tls/CertificateIssuer.h"
#include "engine/tls/LeafCertificateCache.h"
#include "engine/tls/LeafKeyPool.h"
#include "engine/tls/RootCertificateExport.h"
#include "engine/tls/TlsInterceptionSession.h"
#include "platform/Utf8.h"

namespace {

using namespace nimbra;
using namespace nimbra::tls;

constexpr std::string_view kUnknownCertificateError = "Unknown certificate error";

struct AuthorityState {
  std::mutex mutex;
  X509Ptr certificate;
  EvpPkeyPtr key;
  std::optional<std::string> profilePath;
  LeafCertificateCache leaves;
  std::shared_ptr<RootCertificateSecretStore> store;
  std::function<std::time_t()> clock;

  std::time_t now() const { return clock ? clock() : std::time(nullptr); }
  RootCertificateSecretStore& secretStore() {
    if (!store) store = makeSecretServiceRootCertificateStore();
    return *store;
  }
};

AuthorityState& state() {
  static AuthorityState shared;
  return shared;
}

// Wipes a copy of the private key once it is no longer needed.
struct SecretText {
  std::string text;
  ~SecretText() {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};

int refusePassphrase(char*, int, int, void*) { return 0; }

// Key in PEM followed by certificate in PEM; the key must match and the certificate be a CA.
std::optional<IssuedCertificate> parseStoredAuthority(std::string_view data) {
  if (data.empty() || data.size() > 2'147'483'647u) return std::nullopt;
  BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  if (!bio) return std::nullopt;
  EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr));
  if (!key) return std::nullopt;
  X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, refusePassphrase, nullptr));
  if (!certificate || X509_check_private_key(certificate.get(), key.get()) != 1 ||
      !isCertificateAuthority(certificate.get()))
    return std::nullopt;
  return IssuedCertificate{std::move(certificate), std::move(key)};
}

std::optional<SecretText> encodeAuthority(const IssuedCertificate& authority) {
  // Secure-memory BIO: its buffer is wiped when freed.
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), authority.key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(bio.get(), authority.certificate.get()) != 1)
    return std::nullopt;
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &bytes);
  if (length <= 0) return std::nullopt;
  SecretText text;
  text.text.assign(bytes, static_cast<std::size_t>(length));
  return text;
}

std::string storeFailureMessage(SecretStoreStatus status) {
  switch (status) {
    case SecretStoreStatus::locked:
      return localized("系统密钥环已锁定。请先解锁密钥环再开启 HTTPS 解密；已保存的 Nimbra CA 不会被替换。");
    case SecretStoreStatus::unavailable:
      return localized("找不到系统密钥环服务（Secret Service），无法安全保存 Nimbra CA 私钥，HTTPS 解密保持关闭。");
    default:
      return localized("无法把 Nimbra CA 私钥保存到共享 Keychain。");
  }
}

// Fills the state's authority from the store, or makes and stores a new one. Called locked.
std::optional<std::string> loadOrCreateAuthority(AuthorityState& s) {
  RootCertificateSecretStore& store = s.secretStore();
  SecretReadResult stored = store.read(kRootCertificateAccount);
  SecretText storedData{std::move(stored.data)};
  switch (stored.status) {
    case SecretStoreStatus::ok:
      if (auto authority = parseStoredAuthority(storedData.text)) {
        s.certificate = std::move(authority->certificate);
        s.key = std::move(authority->key);
        return std::nullopt;
      }
      // An unusable item is replaced by a new authority.
      store.remove(kRootCertificateAccount);
      break;
    case SecretStoreStatus::missing:
      break;
    case SecretStoreStatus::locked:
    case SecretStoreStatus::unavailable:
      return storeFailureMessage(stored.status);
    case SecretStoreStatus::failed:
      return localized("无法从系统密钥环读取 Nimbra CA。");
  }

  auto authority = makeRootCertificate(s.now());
  if (!authority) return storeFailureMessage(SecretStoreStatus::failed);
  auto encoded = encodeAuthority(*authority);
  if (!encoded) return storeFailureMessage(SecretStoreStatus::failed);
  const SecretStoreStatus saved = store.write(kRootCertificateAccount, encoded->text);
  if (saved != SecretStoreStatus::ok) return storeFailureMessage(saved);
  store.remove(kRetiredRootCertificateAccount);
  s.certificate = std::move(authority->certificate);
  s.key = std::move(authority->key);
  return std::nullopt;
}

}  // namespace

void nb_tls_mitm_copy_error(std::string_view message, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  if (!isValidUTF8(message)) message = kUnknownCertificateError;
  std::size_t length = std::min(message.size(), size - 1);
  // Never end inside a multi-byte character.
  while (length > 0 && length < message.size() && (static_cast<unsigned char>(message[length]) & 0xc0) == 0x80)
    --length;
  std::memcpy(buffer, message.data(), length);
  buffer[length] = '\0';
}

bool nb_tls_mitm_prepare_ca(const char* directory, char* errorBuffer, std::size_t errorBufferSize) {
  auto fail = [&](const std::string& message) {
    nb_tls_mitm_copy_error(message, errorBuffer, errorBufferSize);
    return false;
  };
  if (!directory || *directory == '\0') return fail(localized("证书文件夹的路径为空。"));
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.certificate || !s.key) {
    s.certificate.reset();
    s.key.reset();
    if (auto failure = loadOrCreateAuthority(s)) return fail(*failure);
  }
  const auto exported = exportRootCertificate(s.certificate.get(), std::filesystem::path(directory));
  if (!exported.succeeded) return fail(exported.message);
  s.profilePath = exported.profilePath.string();
  return true;
}

std::optional<std::string> nb_tls_mitm_profile_path() {
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  return s.profilePath;
}

bool nb_tls_mitm_ca_ready() {
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  return s.certificate && s.key;
}

bool nb_tls_mitm_leaf_for_host(const char* host, X509** certificate, EVP_PKEY** key) {
  if (!host || *host == '\0' || !certificate || !key) return false;
  const std::string_view name(host);
  if (name.size() > kMaximumHostNameLength) return false;
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.certificate || !s.key) return false;
  const std::time_t now = s.now();
  auto leaf = s.leaves.find(name, now);
  if (!leaf) {
    // Checked first so that a refused host uses up no key.
    if (classifyLeafHost(name) == LeafHostKind::invalid) return false;
    leaf = makeLeafCertificate(s.certificate.get(), s.key.get(), name, now, LeafKeyPool::shared().take());
    if (!leaf) return false;
    s.leaves.insert(name, *leaf);
  }
  *certificate = leaf->certificate.release();
  *key = leaf->key.release();
  return true;
}

void nb_tls_mitm_forget_ca() {
  {
    AuthorityState& s = state();
    std::lock_guard lock(s.mutex);
    s.certificate.reset();
    s.key.reset();
    s.profilePath.reset();
    s.leaves.clear();
  }
  // A ticket sealed while the old authority's certificates were presented must not let a client
  // skip checking the next authority's.
  forgetSessionResumption();
}

namespace nimbra::tls {

void setRootCertificateSecretStore(std::shared_ptr<RootCertificateSecretStore> store) {
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  s.store = std::move(store);
}

void setCertificateClockForTesting(std::function<std::time_t()> clock) {
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  s.clock = std::move(clock);
}

X509Ptr currentRootCertificate() {
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  return retained(s.certificate.get());
}

bool hasCachedLeaf(std::string_view host) {
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  return s.certificate && s.leaves.find(host, s.now()).has_value();
}

std::size_t leafCacheSize() {
  AuthorityState& s = state();
  std::lock_guard lock(s.mutex);
  return s.leaves.size();
}

}  // namespace nimbra::tls
