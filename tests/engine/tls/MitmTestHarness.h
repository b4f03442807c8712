#pragma once

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/tls/InterceptionScope.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/TlsInterceptionSession.h"
#include "tests/engine/tls/InMemoryRootCertificateStore.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TlsTestCertificates.h"

namespace nimbra::tls::testing {

// Gives the process a root CA kept in memory (one RSA key per test process) and an origin CA
// that the interception session trusts through SSL_CERT_FILE.
class PreparedAuthority {
 public:
  PreparedAuthority() {
    nb_tls_mitm_forget_ca();
    setRootCertificateSecretStore(store);
    char message[kMitmErrorBufferSize] = {};
    prepared = nb_tls_mitm_prepare_ca(folder.path().c_str(), message, sizeof message);
    EXPECT_TRUE(prepared) << message;
    originAuthority.writeCertificatePem(folder / "origin-ca.pem");
    ::setenv("SSL_CERT_FILE", (folder / "origin-ca.pem").c_str(), 1);
  }
  ~PreparedAuthority() {
    nb_tls_mitm_forget_ca();
    setRootCertificateSecretStore(nullptr);
    setCertificateClockForTesting(nullptr);
    ::unsetenv("SSL_CERT_FILE");
  }

  std::shared_ptr<InMemoryRootCertificateStore> store = std::make_shared<InMemoryRootCertificateStore>();
  nimbra::testing::TemporaryFolder folder;
  nimbra::testing::TestCertificateAuthority originAuthority;
  bool prepared = false;
};

struct ClientOptions {
  std::string serverName;           // SNI to send; empty sends none
  std::string verifyName;           // name the client checks; empty checks nothing
  std::vector<unsigned char> alpn;  // wire list to offer; empty offers none
  std::uint16_t originPort = 0;     // the CONNECT port; 0 leaves upstream sessions unkept
  SSL_SESSION* session = nullptr;   // a session the client offers to resume
  int clientMaxVersion = 0;         // e.g. TLS1_2_VERSION; 0 for the library's highest
};

// client SSL <-> interception session <-> origin SSL, all over memory.
class MitmHarness {
 public:
  MitmHarness(const std::string& connectHost, const ClientOptions& options, SSL_CTX* originContext) {
    session.reset(nb_tls_mitm_session_create_for_origin(connectHost.c_str(), options.originPort, &MitmHarness::onPlaintext, this));
    clientContext.reset(SSL_CTX_new(TLS_client_method()));
    X509_STORE* store = SSL_CTX_get_cert_store(clientContext.get());
    X509Ptr root = currentRootCertificate();
    if (root) X509_STORE_add_cert(store, root.get());
    SSL_CTX_set_verify(clientContext.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_info_callback(clientContext.get(), &MitmHarness::onClientInfo);
    client.reset(SSL_new(clientContext.get()));
    SSL_set_app_data(client.get(), this);
    SSL_set_bio(client.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    BIO_set_mem_eof_return(SSL_get_rbio(client.get()), -1);
    if (!options.serverName.empty()) SSL_set_tlsext_host_name(client.get(), options.serverName.c_str());
    if (!options.verifyName.empty()) SSL_set1_host(client.get(), options.verifyName.c_str());
    if (!options.alpn.empty()) SSL_set_alpn_protos(client.get(), options.alpn.data(), options.alpn.size());
    if (options.session) SSL_set_session(client.get(), options.session);
    if (options.clientMaxVersion) SSL_set_max_proto_version(client.get(), options.clientMaxVersion);
    SSL_set_connect_state(client.get());
    if (originContext) {
      origin.reset(SSL_new(originContext));
      SSL_set_bio(origin.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
      BIO_set_mem_eof_return(SSL_get_rbio(origin.get()), -1);
      SSL_set_accept_state(origin.get());
    }
  }

  bool operational() const { return session != nullptr; }

  // Moves bytes until nothing moves any more.
  void run() {
    for (int round = 0; round < 200; ++round) {
      if (!step()) return;
    }
    ADD_FAILURE() << "bytes kept moving";
  }

  bool step() {
    bool moved = false;
    ERR_clear_error();
    if (!SSL_is_init_finished(client.get())) SSL_do_handshake(client.get());
    if (auto bytes = take(SSL_get_wbio(client.get())); !bytes.empty()) {
      moved = true;
      if (session) clientFeedResults.push_back(nb_tls_mitm_session_feed_client(session.get(), bytes.data(), bytes.size()));
    }
    moved |= deliverSessionOutput();
    if (origin) {
      if (!SSL_is_init_finished(origin.get())) SSL_do_handshake(origin.get());
      readAvailable(origin.get(), originReceived);
      if (auto bytes = take(SSL_get_wbio(origin.get())); !bytes.empty()) {
        moved = true;
        if (session) serverFeedResults.push_back(nb_tls_mitm_session_feed_server(session.get(), bytes.data(), bytes.size()));
      }
      moved |= deliverSessionOutput();
    }
    readAvailable(client.get(), clientReceived);
    return moved;
  }

  void clientWrite(const std::string& text) { ASSERT_EQ(SSL_write(client.get(), text.data(), static_cast<int>(text.size())), static_cast<int>(text.size())); }
  void originWrite(const std::string& text) { ASSERT_EQ(SSL_write(origin.get(), text.data(), static_cast<int>(text.size())), static_cast<int>(text.size())); }

  // The client ends its side with a TLS close, as a client that wants to resume its session
  // later does (the library does not resume a session whose connection just stopped).
  void closeClient() {
    SSL_shutdown(client.get());
    run();
  }

  bool clientHandshakeDone() const { return SSL_is_init_finished(client.get()); }
  bool failed() const { return nb_tls_mitm_session_failed(session.get()); }

  std::string plaintext(int direction) const {
    std::string all;
    for (const auto& [d, text] : reported) if (d == direction) all += text;
    return all;
  }

  struct SessionDeleter { void operator()(nb_tls_mitm_session_t* s) const { nb_tls_mitm_session_free(s); } };
  std::unique_ptr<nb_tls_mitm_session_t, SessionDeleter> session;
  nimbra::testing::TestSslCtx clientContext;
  nimbra::testing::TestSsl client;
  nimbra::testing::TestSsl origin;
  std::vector<std::pair<int, std::string>> reported;
  std::vector<int> clientFeedResults;
  std::vector<int> serverFeedResults;
  std::string clientReceived;
  std::string originReceived;
  int alertReceivedByClient = -1;

 private:
  static void onPlaintext(void* context, int direction, const std::uint8_t* bytes, std::uint32_t length) {
    static_cast<MitmHarness*>(context)->reported.emplace_back(direction, std::string(reinterpret_cast<const char*>(bytes), length));
  }
  static void onClientInfo(const SSL* ssl, int where, int value) {
    if ((where & SSL_CB_READ_ALERT) != 0) static_cast<MitmHarness*>(SSL_get_app_data(ssl))->alertReceivedByClient = value & 0xff;
  }

  static std::vector<std::uint8_t> take(BIO* bio) {
    std::vector<std::uint8_t> bytes(BIO_ctrl_pending(bio));
    if (!bytes.empty()) BIO_read(bio, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }

  static void readAvailable(SSL* ssl, std::string& into) {
    if (!SSL_is_init_finished(ssl)) return;
    char buffer[4096];
    int n;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<std::size_t>(n));
  }

  bool deliverSessionOutput() {
    if (!session) return false;
    bool moved = false;
    std::size_t length = 0;
    if (const auto* bytes = nb_tls_mitm_session_peek_client_output(session.get(), &length); bytes && length) {
      BIO_write(SSL_get_rbio(client.get()), bytes, static_cast<int>(length));
      nb_tls_mitm_session_consume_client_output(session.get(), length);
      moved = true;
    }
    if (const auto* bytes = nb_tls_mitm_session_peek_server_output(session.get(), &length); bytes && length) {
      if (origin) BIO_write(SSL_get_rbio(origin.get()), bytes, static_cast<int>(length));
      nb_tls_mitm_session_consume_server_output(session.get(), length);
      moved = true;
    }
    return moved;
  }
};

// One request and its response, as a client and an origin exchange them through the session.
inline const std::string kHarnessRequest = "GET / HTTP/1.1\r\nHost: origin.test\r\n\r\n";
inline const std::string kHarnessResponse = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Handshake, then the request and its response; the origin has received the request.
inline void exchangeRequestAndResponse(MitmHarness& harness) {
  harness.run();
  ASSERT_TRUE(harness.clientHandshakeDone());
  harness.clientWrite(kHarnessRequest);
  harness.run();
  ASSERT_EQ(harness.originReceived, kHarnessRequest);
  harness.originWrite(kHarnessResponse);
  harness.run();
}

inline std::vector<unsigned char> alpnWire(std::initializer_list<std::string> names) {
  std::vector<unsigned char> wire;
  for (const auto& name : names) {
    wire.push_back(static_cast<unsigned char>(name.size()));
    wire.insert(wire.end(), name.begin(), name.end());
  }
  return wire;
}

}  // namespace nimbra::tls::testing
