#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include "localization/Localization.h"
#include "engine/LocalHTTPProxyServer.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/SessionTicketKeys.h"
#include "platform/Base64.h"
#include "tests/engine/tls/InMemoryRootCertificateStore.h"
#include "tests/support/CurlCommand.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TlsPageOrigin.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using nimbra::testing::runCurl;

constexpr auto kWait = 10s;
// How long a client waits on each read during its handshake. A first connection may wait for an
// RSA key to be made for each name it brings (the connect host and a different server name):
// well under a second each on an idle machine, several seconds each on a loaded one, where a
// shorter wait made the client give up before the proxy answered.
constexpr auto kHandshakeWait = 60s;
const std::string kPage = "<html><body>Nimbra interception test page</body></html>";

std::string decoded(const Json& line) {
  if (!line.contains("payloadBase64")) return {};
  const auto bytes = base64Decode(line["payloadBase64"].get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<bad base64>");
}

class HttpsInterception : public ::testing::Test {
 protected:
  void SetUp() override {
    nb_tls_mitm_forget_ca();
    tls::setRootCertificateSecretStore(store);
    // The proxy trusts the test origin's authority the way it trusts public ones: as a system root.
    ::setenv("SSL_CERT_FILE", origin.certificateAuthorityFile().c_str(), 1);
  }
  void TearDown() override {
    std::promise<void> stopped;
    server.stop([&] { stopped.set_value(); });
    stopped.get_future().wait_for(kWait);
    nb_tls_mitm_forget_ca();
    tls::setRootCertificateSecretStore(nullptr);
    ::unsetenv("SSL_CERT_FILE");
  }

  std::optional<ProxyError> start(bool decrypt, std::vector<std::string> bypass = {}) {
    LocalProxyConfiguration configuration;
    configuration.port = port;
    configuration.enableMITM = decrypt;
    configuration.mitmBypassList = std::move(bypass);
    std::promise<std::optional<ProxyError>> done;
    server.start(configuration, folder.path(), [&](std::optional<ProxyError> error) { done.set_value(error); });
    auto future = done.get_future();
    EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
    return future.get();
  }

  nimbra::testing::CurlOutcome fetch(const std::filesystem::path& trustedAuthority) {
    return runCurl({"-sS", "--max-time", "8", "--cacert", trustedAuthority.string(), "-x",
                    "http://127.0.0.1:" + std::to_string(port), "https://localhost:" + std::to_string(origin.port()) + "/"});
  }

  std::vector<Json> events() {
    std::promise<void> flushed;
    server.flush([&] { flushed.set_value(); });
    EXPECT_EQ(flushed.get_future().wait_for(kWait), std::future_status::ready);
    std::vector<Json> lines;
    std::ifstream in(folder / "capture-events.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto json = Json::parse(line);
      if (json["captureType"] != "capture-summary") lines.push_back(std::move(json));
    }
    return lines;
  }

  struct TlsFetch {
    std::string answer;
    bool resumed = false;
    nimbra::testing::TestSslSession session;  // what the client keeps for next time
  };

  // One GET over a CONNECT tunnel with OpenSSL as the client, offering `offer` to resume. The
  // client trusts `trusted` and checks `serverName`, which it also sends; it ends with a TLS
  // close, as a client that means to resume later does.
  TlsFetch fetchOverConnect(const std::filesystem::path& trusted, SSL_SESSION* offer,
                            const std::string& connectHost = "localhost", const std::string& serverName = "localhost") {
    TlsFetch result;
    nimbra::testing::LoopbackClient client(port, kHandshakeWait);
    if (!client.send("CONNECT " + connectHost + ":" + std::to_string(origin.port()) + " HTTP/1.1\r\n\r\n") ||
        client.readUntil("\r\n\r\n") != "HTTP/1.1 200 Connection Established\r\n\r\n")
      return result;
    nimbra::testing::TestSslCtx context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(context.get(), trusted.c_str(), nullptr);
    nimbra::testing::TestSsl ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), client.fd());
    SSL_set_tlsext_host_name(ssl.get(), serverName.c_str());
    SSL_set1_host(ssl.get(), serverName.c_str());
    if (offer) SSL_set_session(ssl.get(), offer);
    if (SSL_connect(ssl.get()) != 1) return result;
    result.resumed = SSL_session_reused(ssl.get()) == 1;
    const std::string request = "GET / HTTP/1.1\r\nHost: " + serverName + "\r\nConnection: close\r\n\r\n";
    SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
    char buffer[4096];
    for (int n; (n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0;) result.answer.append(buffer, static_cast<std::size_t>(n));
    SSL_shutdown(ssl.get());
    result.session.reset(SSL_get1_session(ssl.get()));
    return result;
  }

  void restart() {
    std::promise<void> stopped;
    server.stop([&] { stopped.set_value(); });
    ASSERT_EQ(stopped.get_future().wait_for(kWait), std::future_status::ready);
    ASSERT_FALSE(start(true));
  }

  // The payloads of one capture type and direction, joined.
  std::string recorded(const std::vector<Json>& lines, std::string_view type, std::string_view direction) {
    std::string all;
    for (const auto& line : lines)
      if (line["captureType"] == type && line["direction"] == direction) all += decoded(line);
    return all;
  }

  std::shared_ptr<tls::testing::InMemoryRootCertificateStore> store =
      std::make_shared<tls::testing::InMemoryRootCertificateStore>();
  nimbra::testing::TemporaryFolder folder;
  nimbra::testing::TlsPageOrigin origin{folder.path(), kPage};
  std::uint16_t port = nimbra::testing::unusedLoopbackPort();
  LocalHTTPProxyServer server;
};

TEST_F(HttpsInterception, DecryptsWithTheExportedAuthorityAndRecordsPlaintextBothWays) {
  ASSERT_FALSE(start(true));
  const auto outcome = fetch(folder / "Nimbra-Root-CA.crt");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, kPage);

  const auto lines = events();
  const std::string request = recorded(lines, "https-plaintext", "outbound");
  const std::string response = recorded(lines, "https-plaintext", "inbound");
  EXPECT_EQ(request.rfind("GET / HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Host: localhost:"), std::string::npos);
  EXPECT_EQ(response, origin.response());
  for (const auto& line : lines) {
    if (line["captureType"] == "https-plaintext") {
      EXPECT_EQ(line["decrypted"], true);
      EXPECT_EQ(line["remoteHost"], "localhost");
    }
    // Only the CONNECT head is recorded as it came; the TLS bytes themselves are not.
    EXPECT_NE(line["captureType"], "transport") << line.dump();
  }
}

TEST_F(HttpsInterception, BypassedHostIsTunnelledUnchanged) {
  ASSERT_FALSE(start(true, {"LOCALHOST"}));
  // Tunnelled: the client sees the origin's own certificate.
  const auto outcome = fetch(origin.certificateAuthorityFile());
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, kPage);
  const auto lines = events();
  EXPECT_TRUE(recorded(lines, "https-plaintext", "outbound").empty());
  EXPECT_FALSE(recorded(lines, "transport", "outbound").empty());
  EXPECT_FALSE(recorded(lines, "transport", "inbound").empty());
}

TEST_F(HttpsInterception, DecryptionOffTunnelsEverythingAndTouchesNoAuthority) {
  ASSERT_FALSE(start(false));
  const auto outcome = fetch(origin.certificateAuthorityFile());
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, kPage);
  const auto lines = events();
  EXPECT_TRUE(recorded(lines, "https-plaintext", "outbound").empty());
  EXPECT_FALSE(recorded(lines, "transport", "inbound").empty());
  EXPECT_EQ(store->reads, 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "Nimbra-Root-CA.cer"));
}

TEST_F(HttpsInterception, UntrustedOriginEndsTheConnectionInsteadOfHanging) {
  nimbra::testing::TestCertificateAuthority unrelated;
  unrelated.writeCertificatePem(folder / "unrelated.pem");
  ::setenv("SSL_CERT_FILE", (folder / "unrelated.pem").c_str(), 1);
  ASSERT_FALSE(start(true));
  const auto began = std::chrono::steady_clock::now();
  const auto outcome = fetch(folder / "Nimbra-Root-CA.crt");
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_NE(outcome.exitCode, 28) << "curl timed out: the connection hung";  // 28: operation timed out
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  const auto lines = events();
  // The client may have finished its handshake with us and sent its request before the upstream
  // check failed (then it is recorded); nothing ever comes back from the untrusted origin.
  const std::string request = recorded(lines, "https-plaintext", "outbound");
  if (!request.empty()) {
    EXPECT_EQ(request.rfind("GET / HTTP/1.1", 0), 0u) << request;
  }
  EXPECT_TRUE(recorded(lines, "https-plaintext", "inbound").empty());
}

TEST_F(HttpsInterception, ClientThatDoesNotSpeakTlsIsDisconnectedAtOnce) {
  ASSERT_FALSE(start(true));
  nimbra::testing::LoopbackClient client(port, 5s);
  ASSERT_TRUE(client.send("CONNECT localhost:" + std::to_string(origin.port()) + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  ASSERT_EQ(client.readUntil("\r\n\r\n"), "HTTP/1.1 200 Connection Established\r\n\r\n");
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  client.readToEnd();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  EXPECT_TRUE(recorded(events(), "https-plaintext", "outbound").empty());
}

// The client may send a large body while the upstream handshake is still under way; the proxy
// must read it no faster than it can pass it on, and pass on all of it.
TEST_F(HttpsInterception, LargeUploadDuringASlowUpstreamHandshakeArrivesWhole) {
  nimbra::testing::TemporaryFolder slowFolder;
  nimbra::testing::TlsPageOrigin slow(slowFolder.path(), kPage, 1500ms);
  ::setenv("SSL_CERT_FILE", slow.certificateAuthorityFile().c_str(), 1);
  ASSERT_FALSE(start(true));
  constexpr std::size_t kBodyBytes = 8 * 1024 * 1024;
  const auto body = folder / "upload.bin";
  {
    std::ofstream out(body, std::ios::binary);
    const std::string block(64 * 1024, 'u');
    for (std::size_t written = 0; written < kBodyBytes; written += block.size()) out << block;
  }
  const auto outcome = runCurl({"-sS", "--max-time", "20", "--cacert", (folder / "Nimbra-Root-CA.crt").string(), "-x",
                                "http://127.0.0.1:" + std::to_string(port), "-H", "Expect:", "--data-binary",
                                "@" + body.string(), "https://localhost:" + std::to_string(slow.port()) + "/upload"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, kPage);
  EXPECT_EQ(slow.lastBodyBytes(), kBodyBytes);
}

TEST_F(HttpsInterception, WithoutAPreparedAuthorityTheConnectIsTunnelled) {
  server.setCertificatePreparation([](const std::filesystem::path&) { return std::optional<std::string>(); });
  ASSERT_FALSE(start(true));
  const auto outcome = fetch(origin.certificateAuthorityFile());
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError;
  const auto lines = events();
  EXPECT_TRUE(recorded(lines, "https-plaintext", "outbound").empty());
  EXPECT_FALSE(recorded(lines, "transport", "outbound").empty());
}

TEST_F(HttpsInterception, FailedPreparationStopsTheStartWithItsMessage) {
  store->state = tls::SecretStoreStatus::locked;
  const auto error = start(true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ProxyError::Kind::certificatePreparationFailed);
  EXPECT_EQ(error->detail(),
            localized("系统密钥环已锁定。请先解锁密钥环再开启 HTTPS 解密；已保存的 Nimbra CA 不会被替换。"));
  EXPECT_FALSE(server.isRunning());
}

TEST_F(HttpsInterception, ClientsAndOriginsResumeWithinARunButNoTicketOutlivesARestart) {
  ASSERT_FALSE(start(true));
  const auto authority = folder / "Nimbra-Root-CA.crt";
  const auto first = fetchOverConnect(authority, nullptr);
  ASSERT_EQ(first.answer, origin.response());
  EXPECT_FALSE(first.resumed);
  EXPECT_EQ(origin.resumedCount(), 0u);

  // The client resumes with the proxy, and the proxy with the origin.
  const auto second = fetchOverConnect(authority, first.session.get());
  EXPECT_EQ(second.answer, origin.response());
  EXPECT_TRUE(second.resumed);
  EXPECT_EQ(origin.resumedCount(), 1u);

  // A new start knows neither the ticket nor the origin's session: full handshakes, and served.
  restart();
  const auto third = fetchOverConnect(authority, second.session.get());
  EXPECT_EQ(third.answer, origin.response());
  EXPECT_FALSE(third.resumed);
  EXPECT_EQ(origin.resumedCount(), 1u);
  const auto fourth = fetchOverConnect(authority, third.session.get());
  EXPECT_TRUE(fourth.resumed);
  EXPECT_EQ(origin.resumedCount(), 2u);
}

// Certificates for names the client asks for are issued off the serving thread while the
// handshake waits; the client gets one for the name it asked for, the origin is checked for it.
TEST_F(HttpsInterception, AServerNameOtherThanTheConnectHostGetsItsOwnCertificate) {
  ASSERT_FALSE(start(true));
  const auto fetched = fetchOverConnect(folder / "Nimbra-Root-CA.crt", nullptr, "127.0.0.1", "localhost");
  EXPECT_EQ(fetched.answer, origin.response());
  EXPECT_TRUE(tls::hasCachedLeaf("127.0.0.1"));
  EXPECT_TRUE(tls::hasCachedLeaf("localhost"));
}

// Every file the proxy wrote (the capture, the authority's exports, the settings and data
// folders) is searched for the ticket keys in every form a careless write would leave.
TEST_F(HttpsInterception, TheTicketKeysNeverReachAFile) {
  ASSERT_FALSE(start(true));
  const auto authority = folder / "Nimbra-Root-CA.crt";
  const auto first = fetchOverConnect(authority, nullptr);
  const auto second = fetchOverConnect(authority, first.session.get());
  ASSERT_TRUE(second.resumed);
  const auto secrets = tls::SessionTicketKeys::shared().secretsForTesting();
  ASSERT_FALSE(secrets.empty());
  EXPECT_TRUE(tls::SessionTicketKeys::shared().storage().isLocked());
  std::promise<void> stopped;
  server.stop([&] { stopped.set_value(); });
  ASSERT_EQ(stopped.get_future().wait_for(kWait), std::future_status::ready);

  std::vector<std::string> forms;
  for (const auto& secret : secrets) {
    const std::string raw(secret.begin(), secret.end());
    std::string hex;
    for (unsigned char byte : secret) {
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    std::string upperHex = hex;
    for (char& c : upperHex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    forms.insert(forms.end(), {raw, hex, upperHex, base64Encode(secret)});
  }
  std::size_t filesSearched = 0;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    ASSERT_NE(std::getenv(variable), nullptr);
  }
  for (const std::filesystem::path& root : {folder.path(), std::filesystem::path(std::getenv("XDG_CONFIG_HOME")),
                                           std::filesystem::path(std::getenv("XDG_DATA_HOME")),
                                           std::filesystem::path(std::getenv("XDG_CACHE_HOME"))}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ++filesSearched;
      for (const auto& form : forms) EXPECT_EQ(content.find(form), std::string::npos) << it->path();
    }
  }
  EXPECT_GE(filesSearched, 3u);  // at least the capture file and the two exported certificates
  EXPECT_GT(std::filesystem::file_size(folder / "capture-events.jsonl"), 0u);
}

}  // namespace
}  // namespace nimbra
