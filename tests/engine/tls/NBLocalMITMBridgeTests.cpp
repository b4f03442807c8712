#include <gtest/gtest.h>

#include "localization/Localization.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "tests/engine/tls/MitmTestHarness.h"

namespace nimbra::tls::testing {
namespace {

const std::string kRequest = "GET /bridge HTTP/1.1\r\nHost: origin.test\r\n\r\n";
const std::string kResponse = "HTTP/1.1 204 No Content\r\n\r\n";

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(NBLocalMITMBridge, IsNotOperationalBeforeAnyPreparationAndDrainsNothing) {
  nb_tls_mitm_forget_ca();
  int calls = 0;
  NBLocalMITMBridge bridge("origin.test", [&](int, std::span<const std::uint8_t>) { ++calls; });
  EXPECT_FALSE(bridge.isOperational());
  EXPECT_FALSE(bridge.hasFailed());
  bridge.receiveClientData(bytesOf("\x16\x03\x01"));
  bridge.receiveServerData(bytesOf("\x16\x03\x03"));
  EXPECT_TRUE(bridge.drainClientOutput().empty());
  EXPECT_TRUE(bridge.drainServerOutput().empty());
  EXPECT_EQ(calls, 0);
}

TEST(NBLocalMITMBridge, PreparationErrorsCarryTheirCodes) {
  // Left over from an earlier failure: each failure must write its own code and message.
  const NBLocalMITMError stale{std::string(NBLocalMITMErrorDomain), NBLocalMITMError::profilePathUnavailable, "stale"};
  NBLocalMITMError error = stale;
  EXPECT_FALSE(NBLocalMITMBridge::prepareCertificateInDirectory("", &error));
  EXPECT_EQ(error.code, NBLocalMITMError::invalidDirectory);
  EXPECT_EQ(error.localizedDescription, localized("证书目录无效。"));

  nb_tls_mitm_forget_ca();
  auto store = std::make_shared<InMemoryRootCertificateStore>();
  store->state = SecretStoreStatus::unavailable;
  setRootCertificateSecretStore(store);
  nimbra::testing::TemporaryFolder folder;
  error = stale;
  EXPECT_FALSE(NBLocalMITMBridge::prepareCertificateInDirectory(folder.path(), &error));
  EXPECT_EQ(error.code, NBLocalMITMError::preparationFailed);
  EXPECT_EQ(error.localizedDescription,
            localized("找不到系统密钥环服务（Secret Service），无法安全保存 Nimbra CA 私钥，HTTPS 解密保持关闭。"));
  EXPECT_FALSE(NBLocalMITMBridge::prepareCertificateInDirectory(folder.path(), nullptr));

  store->state = SecretStoreStatus::ok;
  const auto profile = NBLocalMITMBridge::prepareCertificateInDirectory(folder.path(), &error);
  ASSERT_TRUE(profile);
  EXPECT_EQ(*profile, folder / "Nimbra-Root-CA.mobileconfig");
  EXPECT_TRUE(NBLocalMITMBridge("origin.test", nullptr).isOperational());
  NBLocalMITMBridge::forgetRootCertificate();
  EXPECT_FALSE(NBLocalMITMBridge("origin.test", nullptr).isOperational());
  setRootCertificateSecretStore(nullptr);
}

class BridgeExchange : public ::testing::Test {
 protected:
  // Moves bytes between the client, the bridge and the origin until nothing moves.
  void run(NBLocalMITMBridge& bridge, SSL* client, SSL* origin) {
    for (int round = 0; round < 100; ++round) {
      bool moved = false;
      if (!SSL_is_init_finished(client)) SSL_do_handshake(client);
      if (auto out = take(SSL_get_wbio(client)); !out.empty()) {
        bridge.receiveClientData(out);
        moved = true;
      }
      moved |= deliver(bridge.drainClientOutput(), client);
      moved |= deliver(bridge.drainServerOutput(), origin);
      if (!SSL_is_init_finished(origin)) SSL_do_handshake(origin);
      read(origin, originReceived);
      if (auto out = take(SSL_get_wbio(origin)); !out.empty()) {
        bridge.receiveServerData(out);
        moved = true;
      }
      moved |= deliver(bridge.drainClientOutput(), client);
      read(client, clientReceived);
      if (!moved) return;
    }
  }

  static std::vector<std::uint8_t> take(BIO* bio) {
    std::vector<std::uint8_t> bytes(BIO_ctrl_pending(bio));
    if (!bytes.empty()) BIO_read(bio, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }
  static bool deliver(const std::vector<std::uint8_t>& bytes, SSL* to) {
    if (bytes.empty()) return false;
    BIO_write(SSL_get_rbio(to), bytes.data(), static_cast<int>(bytes.size()));
    return true;
  }
  static void read(SSL* ssl, std::string& into) {
    if (!SSL_is_init_finished(ssl)) return;
    char buffer[4096];
    int n;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<std::size_t>(n));
  }

  PreparedAuthority authority;
  std::string clientReceived;
  std::string originReceived;
};

TEST_F(BridgeExchange, DeliversPlaintextOfBothDirectionsToTheHandler) {
  std::vector<std::pair<int, std::string>> seen;
  NBLocalMITMBridge bridge("origin.test", [&](int direction, std::span<const std::uint8_t> data) {
    seen.emplace_back(direction, std::string(data.begin(), data.end()));
  });
  ASSERT_TRUE(bridge.isOperational());
  // A harness only for its client and origin ends; the bridge stands between them.
  auto identity = authority.originAuthority.issue({{"origin.test"}, {}, -300, 86'400});
  auto originContext = identity.makeServerContext();
  MitmHarness ends("origin.test", {"origin.test", "origin.test", {}}, originContext.get());

  bridge.receiveClientData({});
  EXPECT_TRUE(bridge.drainClientOutput().empty());
  run(bridge, ends.client.get(), ends.origin.get());
  ASSERT_TRUE(SSL_is_init_finished(ends.client.get()));
  SSL_write(ends.client.get(), kRequest.data(), static_cast<int>(kRequest.size()));
  run(bridge, ends.client.get(), ends.origin.get());
  EXPECT_EQ(originReceived, kRequest);
  SSL_write(ends.origin.get(), kResponse.data(), static_cast<int>(kResponse.size()));
  run(bridge, ends.client.get(), ends.origin.get());
  EXPECT_EQ(clientReceived, kResponse);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(0, kRequest));
  EXPECT_EQ(seen[1], std::make_pair(1, kResponse));
  EXPECT_FALSE(bridge.hasFailed());
}

TEST_F(BridgeExchange, DrainsHandOverPendingBytesOnce) {
  NBLocalMITMBridge bridge("origin.test", nullptr);
  MitmHarness ends("origin.test", {"origin.test", "", {}}, nullptr);
  SSL_do_handshake(ends.client.get());
  bridge.receiveClientData(take(SSL_get_wbio(ends.client.get())));
  const auto first = bridge.drainClientOutput();
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(bridge.drainClientOutput().empty());
  EXPECT_FALSE(bridge.drainServerOutput().empty());
  EXPECT_TRUE(bridge.drainServerOutput().empty());
}

TEST_F(BridgeExchange, UntrustedUpstreamLeavesTheBridgeFailedForItsOwnerToClose) {
  std::vector<int> directions;
  NBLocalMITMBridge bridge("origin.test", [&](int direction, std::span<const std::uint8_t>) { directions.push_back(direction); });
  auto identity = nimbra::testing::makeSelfSignedIdentity("origin.test");
  auto originContext = identity.makeServerContext();
  MitmHarness ends("origin.test", {"origin.test", "origin.test", {}}, originContext.get());
  run(bridge, ends.client.get(), ends.origin.get());
  EXPECT_TRUE(bridge.isOperational());  // still operational: it just produces nothing more
  EXPECT_TRUE(bridge.hasFailed());
  SSL_write(ends.client.get(), kRequest.data(), static_cast<int>(kRequest.size()));
  run(bridge, ends.client.get(), ends.origin.get());
  EXPECT_TRUE(originReceived.empty());
  for (int direction : directions) EXPECT_EQ(direction, 0);
}

}  // namespace
}  // namespace nimbra::tls::testing
