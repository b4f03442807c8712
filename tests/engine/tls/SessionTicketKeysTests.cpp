#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tls/SessionTicketKeys.h"

namespace nimbra::tls {
namespace {

struct CipherCtxDeleter { void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); } };
struct MacCtxDeleter { void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); } };
struct MacDeleter { void operator()(EVP_MAC* m) const { EVP_MAC_free(m); } };

// What OpenSSL does around the key callback: a sealed ticket is encrypted state plus an HMAC.
struct Sealed {
  int result = 0;
  unsigned char name[SessionTicketKeys::kNameBytes] = {};
  unsigned char iv[EVP_MAX_IV_LENGTH] = {};
  std::vector<unsigned char> encrypted;
  std::vector<unsigned char> tag;
};

class Ticket {
 public:
  Ticket() : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {}

  Sealed seal(SessionTicketKeys& keys, const std::string& state) {
    Sealed sealed;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> cipher(EVP_CIPHER_CTX_new());
    std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> mac(EVP_MAC_CTX_new(mac_.get()));
    sealed.result = keys.seal(sealed.name, sealed.iv, cipher.get(), mac.get());
    if (sealed.result != 1) return sealed;
    sealed.encrypted.resize(state.size() + EVP_MAX_BLOCK_LENGTH);
    int length = 0, last = 0;
    EVP_EncryptUpdate(cipher.get(), sealed.encrypted.data(), &length, reinterpret_cast<const unsigned char*>(state.data()),
                      static_cast<int>(state.size()));
    EVP_EncryptFinal_ex(cipher.get(), sealed.encrypted.data() + length, &last);
    sealed.encrypted.resize(static_cast<std::size_t>(length + last));
    sealed.tag = tag(mac.get(), sealed.encrypted);
    return sealed;
  }

  // The callback's result, and the state when the ticket opened and its tag matched.
  std::pair<int, std::string> open(SessionTicketKeys& keys, const Sealed& sealed) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> cipher(EVP_CIPHER_CTX_new());
    std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> mac(EVP_MAC_CTX_new(mac_.get()));
    const int result = keys.open(sealed.name, sealed.iv, cipher.get(), mac.get());
    if (result < 1 || tag(mac.get(), sealed.encrypted) != sealed.tag) return {result, {}};
    std::string state(sealed.encrypted.size(), '\0');
    int length = 0, last = 0;
    EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(state.data()), &length, sealed.encrypted.data(),
                      static_cast<int>(sealed.encrypted.size()));
    if (EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(state.data()) + length, &last) != 1) return {result, {}};
    state.resize(static_cast<std::size_t>(length + last));
    return {result, state};
  }

 private:
  static std::vector<unsigned char> tag(EVP_MAC_CTX* mac, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    if (EVP_MAC_init(mac, nullptr, 0, nullptr) != 1 || EVP_MAC_update(mac, data.data(), data.size()) != 1 ||
        EVP_MAC_final(mac, out.data(), &length, out.size()) != 1)
      return {};
    out.resize(length);
    return out;
  }

  std::unique_ptr<EVP_MAC, MacDeleter> mac_;
};

constexpr std::time_t kStart = 1'700'000'000;
constexpr std::time_t kPeriod = SessionTicketKeys::kRotationSeconds;

TEST(SessionTicketKeys, ATicketOpensForTwoPeriodsFromItsKeyAndAskForRenewalInTheSecond) {
  std::time_t now = kStart;
  SessionTicketKeys keys([&] { return now; });
  Ticket ticket;
  const Sealed first = ticket.seal(keys, "session state");
  ASSERT_EQ(first.result, 1);

  struct Step {
    std::time_t at;
    int expected;
  };
  // Time only moves forward: each step sees the rotations of the ones before.
  for (const Step step : {Step{0, SessionTicketKeys::kOpenedWithCurrentKey},
                          Step{kPeriod - 1, SessionTicketKeys::kOpenedWithCurrentKey},
                          Step{kPeriod, SessionTicketKeys::kOpenedWithPreviousKey},
                          Step{2 * kPeriod - 1, SessionTicketKeys::kOpenedWithPreviousKey},
                          Step{2 * kPeriod, SessionTicketKeys::kUnknownKey}}) {
    now = kStart + step.at;
    const auto [result, state] = ticket.open(keys, first);
    EXPECT_EQ(result, step.expected) << "at +" << step.at << " s";
    EXPECT_EQ(state, result > 0 ? "session state" : "") << "at +" << step.at << " s";
  }
}

TEST(SessionTicketKeys, AfterARotationNewTicketsUseANewKey) {
  std::time_t now = kStart;
  SessionTicketKeys keys([&] { return now; });
  Ticket ticket;
  const Sealed before = ticket.seal(keys, "a");
  now += kPeriod;
  const Sealed after = ticket.seal(keys, "b");
  ASSERT_EQ(after.result, 1);
  EXPECT_NE(std::string(std::begin(before.name), std::end(before.name)), std::string(std::begin(after.name), std::end(after.name)));
  EXPECT_EQ(ticket.open(keys, after), (std::pair<int, std::string>{SessionTicketKeys::kOpenedWithCurrentKey, "b"}));
  EXPECT_EQ(ticket.open(keys, before), (std::pair<int, std::string>{SessionTicketKeys::kOpenedWithPreviousKey, "a"}));
}

TEST(SessionTicketKeys, ForgottenKeysOpenNothingAndAnotherInstanceNeverKnewThem) {
  SessionTicketKeys keys;
  Ticket ticket;
  const Sealed sealed = ticket.seal(keys, "state");
  ASSERT_EQ(ticket.open(keys, sealed).first, SessionTicketKeys::kOpenedWithCurrentKey);
  // A process started anew makes its own keys: the ticket means nothing to it.
  SessionTicketKeys restarted;
  EXPECT_EQ(ticket.open(restarted, sealed).first, SessionTicketKeys::kUnknownKey);
  keys.forget();
  EXPECT_EQ(ticket.open(keys, sealed).first, SessionTicketKeys::kUnknownKey);
  EXPECT_TRUE(keys.secretsForTesting().empty());
  // A forged name that matches nothing is unknown too, not an error.
  Sealed forged = ticket.seal(keys, "x");
  RAND_bytes(forged.name, sizeof forged.name);
  EXPECT_EQ(ticket.open(keys, forged).first, SessionTicketKeys::kUnknownKey);
}

// The flags the kernel reports for the mapping that holds `address` ("lo": locked, "dd": left
// out of core dumps).
std::string mappingFlags(const void* address) {
  const auto where = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = where >= begin && where < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return {};
}

TEST(SessionTicketKeys, KeysLiveInLockedMemoryThatCoreDumpsLeaveOut) {
  SessionTicketKeys keys;
  Ticket ticket;
  ASSERT_EQ(ticket.seal(keys, "state").result, 1);
  ASSERT_NE(keys.storage().data(), nullptr);
  const std::string flags = mappingFlags(keys.storage().data());
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
  EXPECT_TRUE(keys.storage().isLocked());
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer turns mlock into a no-op that reports success.)
  EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;
#endif
  // The secrets are in that page, and nowhere in the object itself.
  const auto secrets = keys.secretsForTesting();
  ASSERT_EQ(secrets.size(), 2u);
  const std::string page(reinterpret_cast<const char*>(keys.storage().data()), keys.storage().size());
  const std::string object(reinterpret_cast<const char*>(&keys), sizeof keys);
  for (const auto& secret : secrets) {
    const std::string bytes(secret.begin(), secret.end());
    EXPECT_NE(page.find(bytes), std::string::npos);
    EXPECT_EQ(object.find(bytes), std::string::npos);
  }
}

}  // namespace
}  // namespace nimbra::tls
