#include <gtest/gtest.h>

#include <string>

#include "tests/engine/tls/MitmTestHarness.h"

namespace nimbra::tls::testing {
namespace {

using nimbra::testing::TestCertificateOptions;
using nimbra::testing::TestIdentity;

const std::string& kRequest = kHarnessRequest;
const std::string& kResponse = kHarnessResponse;

class TlsInterceptionSessionTest : public ::testing::Test {
 protected:
  TestIdentity originIdentity(std::vector<std::string> names, std::vector<std::string> ips = {}) {
    TestCertificateOptions options;
    options.dnsNames = std::move(names);
    options.ipAddresses = std::move(ips);
    return authority.originAuthority.issue(options);
  }

  void exchange(MitmHarness& harness) { exchangeRequestAndResponse(harness); }

  PreparedAuthority authority;
};

TEST_F(TlsInterceptionSessionTest, DecryptsAndRelaysPlaintextBothWays) {
  auto identity = originIdentity({"origin.test"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {"origin.test", "origin.test", {}}, originContext.get());
  ASSERT_TRUE(harness.operational());
  exchange(harness);
  EXPECT_EQ(harness.clientReceived, kResponse);
  EXPECT_EQ(harness.plaintext(0), kRequest);
  EXPECT_EQ(harness.plaintext(1), kResponse);
  EXPECT_FALSE(harness.failed());
  // The upstream connection names the host and asks for HTTP/1.1 only.
  EXPECT_STREQ(SSL_get_servername(harness.origin.get(), TLSEXT_NAMETYPE_host_name), "origin.test");
  for (int result : harness.clientFeedResults) EXPECT_EQ(result, 0);
  for (int result : harness.serverFeedResults) EXPECT_EQ(result, 0);
}

TEST_F(TlsInterceptionSessionTest, ClientWithoutServerNameGetsTheConnectHostsCertificate) {
  auto identity = originIdentity({"origin.test"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {"", "origin.test", {}}, originContext.get());
  exchange(harness);
  EXPECT_EQ(harness.clientReceived, kResponse);
  EXPECT_STREQ(SSL_get_servername(harness.origin.get(), TLSEXT_NAMETYPE_host_name), "origin.test");
}

TEST_F(TlsInterceptionSessionTest, IpLiteralHostSendsNoServerNameAndIsCheckedAsAnAddress) {
  auto identity = originIdentity({}, {"127.0.0.1"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("127.0.0.1", {"", "", {}}, originContext.get());
  ASSERT_TRUE(X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(harness.client.get()), "127.0.0.1"));
  exchange(harness);
  EXPECT_EQ(harness.clientReceived, kResponse);
  EXPECT_EQ(SSL_get_servername(harness.origin.get(), TLSEXT_NAMETYPE_host_name), nullptr);
}

struct ServerNameCase {
  const char* label;
  std::string serverName;
  int expectedAlert;  // -1: the handshake completes with a certificate for the name
  friend void PrintTo(const ServerNameCase& c, std::ostream* os) { *os << c.label; }
};

class ServerNameTest : public TlsInterceptionSessionTest, public ::testing::WithParamInterface<ServerNameCase> {};

TEST_P(ServerNameTest, AcceptsOnlyPlainHostNames) {
  const auto& c = GetParam();
  auto identity = originIdentity({"origin.test", "other.test"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {c.serverName, c.expectedAlert < 0 ? c.serverName : "", {}}, originContext.get());
  harness.run();
  if (c.expectedAlert < 0) {
    ASSERT_TRUE(harness.clientHandshakeDone());
    EXPECT_EQ(harness.session->sni, c.serverName);
    EXPECT_FALSE(harness.failed());
  } else {
    EXPECT_FALSE(harness.clientHandshakeDone());
    EXPECT_EQ(harness.alertReceivedByClient, c.expectedAlert);
    EXPECT_TRUE(harness.failed());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ServerNameTest,
    ::testing::Values(ServerNameCase{"another_host", "other.test", -1},
                      ServerNameCase{"too_long", std::string(250, 'a') + ".com", SSL_AD_UNRECOGNIZED_NAME},
                      ServerNameCase{"underscore", "under_score.test", SSL_AD_UNRECOGNIZED_NAME},
                      ServerNameCase{"non_ascii", "b\xC3\xBC" "cher.test", SSL_AD_UNRECOGNIZED_NAME},
                      ServerNameCase{"hyphen_at_a_label_end", "-bad-.test", SSL_AD_UNRECOGNIZED_NAME},
                      ServerNameCase{"empty_label", "a..test", SSL_AD_UNRECOGNIZED_NAME}),
    [](const auto& info) { return std::string(info.param.label); });

struct AlpnCase {
  const char* label;
  std::vector<unsigned char> offered;
  std::string selected;
  friend void PrintTo(const AlpnCase& c, std::ostream* os) { *os << c.label; }
};

class AlpnTest : public TlsInterceptionSessionTest, public ::testing::WithParamInterface<AlpnCase> {};

TEST_P(AlpnTest, OnlyHttp11IsEverChosen) {
  auto identity = originIdentity({"origin.test"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {"origin.test", "origin.test", GetParam().offered}, originContext.get());
  harness.run();
  ASSERT_TRUE(harness.clientHandshakeDone());
  const unsigned char* selected = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(harness.client.get(), &selected, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(selected), length), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Offers, AlpnTest,
                         ::testing::Values(AlpnCase{"h2_and_http11", alpnWire({"h2", "http/1.1"}), "http/1.1"},
                                           AlpnCase{"h2_only", alpnWire({"h2"}), ""}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ClientAlpnChoice, WalksTheWireListAndRefusesOverruns) {
  std::size_t offset = 0;
  const auto both = alpnWire({"h2", "http/1.1"});
  EXPECT_EQ(chooseClientAlpn(both, &offset), AlpnChoice::http11);
  EXPECT_EQ(offset, 4u);
  EXPECT_EQ(chooseClientAlpn(alpnWire({"h2", "http/1.0"}), nullptr), AlpnChoice::none);
  EXPECT_EQ(chooseClientAlpn({}, nullptr), AlpnChoice::none);
  const std::vector<std::uint8_t> overrun = {2, 'h', '2', 9, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  EXPECT_EQ(chooseClientAlpn(overrun, nullptr), AlpnChoice::malformed);
  // A name that merely starts with http/1.1 is not it.
  EXPECT_EQ(chooseClientAlpn(alpnWire({"http/1.10"}), nullptr), AlpnChoice::none);
}

// Finds the ALPN extension in a ClientHello record and makes its first name's length overrun.
bool corruptAlpnLength(std::vector<std::uint8_t>& record) {
  std::size_t p = 5 + 4 + 2 + 32;
  if (record.size() < p + 1) return false;
  p += 1 + record[p];                                    // session id
  p += 2 + (record[p] << 8 | record[p + 1]);             // cipher suites
  p += 1 + record[p];                                    // compression methods
  const std::size_t end = p + 2 + (record[p] << 8 | record[p + 1]);
  p += 2;
  while (p + 4 <= end) {
    const int type = record[p] << 8 | record[p + 1];
    const std::size_t length = record[p + 2] << 8 | record[p + 3];
    if (type == 0x0010) {
      record[p + 4 + 2] = 0xff;
      return true;
    }
    p += 4 + length;
  }
  return false;
}

TEST_F(TlsInterceptionSessionTest, MalformedAlpnListFailsTheHandshake) {
  auto identity = originIdentity({"origin.test"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {"origin.test", "origin.test", alpnWire({"h2", "http/1.1"})}, originContext.get());
  SSL_do_handshake(harness.client.get());
  BIO* out = SSL_get_wbio(harness.client.get());
  std::vector<std::uint8_t> hello(BIO_ctrl_pending(out));
  BIO_read(out, hello.data(), static_cast<int>(hello.size()));
  ASSERT_TRUE(corruptAlpnLength(hello));
  EXPECT_EQ(nb_tls_mitm_session_feed_client(harness.session.get(), hello.data(), hello.size()), -1);
  EXPECT_TRUE(harness.failed());
  std::size_t length = 0;
  EXPECT_EQ(nb_tls_mitm_session_peek_server_output(harness.session.get(), &length), nullptr);
}

TEST_F(TlsInterceptionSessionTest, SplitClientHelloStartsNoUpstreamUntilComplete) {
  auto identity = originIdentity({"origin.test"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {"origin.test", "origin.test", {}}, originContext.get());
  SSL_do_handshake(harness.client.get());
  BIO* out = SSL_get_wbio(harness.client.get());
  std::vector<std::uint8_t> hello(BIO_ctrl_pending(out));
  BIO_read(out, hello.data(), static_cast<int>(hello.size()));
  ASSERT_GT(hello.size(), 40u);
  std::size_t length = 0;
  for (std::size_t i = 0; i + 1 < hello.size(); i += 7) {
    const std::size_t n = std::min<std::size_t>(7, hello.size() - 1 - i);
    EXPECT_EQ(nb_tls_mitm_session_feed_client(harness.session.get(), hello.data() + i, n), 0);
    EXPECT_FALSE(harness.session->client_hello_seen);
    EXPECT_EQ(nb_tls_mitm_session_peek_server_output(harness.session.get(), &length), nullptr);
  }
  EXPECT_EQ(nb_tls_mitm_session_feed_client(harness.session.get(), &hello.back(), 1), 0);
  EXPECT_TRUE(harness.session->client_hello_seen);
  EXPECT_NE(nb_tls_mitm_session_peek_server_output(harness.session.get(), &length), nullptr);
  EXPECT_GT(length, 0u);
}

TEST_F(TlsInterceptionSessionTest, ServerBytesBeforeTheClientHelloAreRefused) {
  MitmHarness harness("origin.test", {"origin.test", "origin.test", {}}, nullptr);
  const std::uint8_t early[] = {0x16, 0x03, 0x03, 0x00, 0x01, 0x00};
  EXPECT_EQ(nb_tls_mitm_session_feed_server(harness.session.get(), early, sizeof early), -1);
  EXPECT_FALSE(harness.failed());
  EXPECT_EQ(nb_tls_mitm_session_feed_client(harness.session.get(), early, 0), -1);
  EXPECT_EQ(nb_tls_mitm_session_feed_client(nullptr, early, sizeof early), -1);
}

struct UpstreamCase {
  const char* label;
  int kind;  // 0 self-signed, 1 wrong name, 2 expired
  friend void PrintTo(const UpstreamCase& c, std::ostream* os) { *os << c.label; }
};

class UntrustedUpstreamTest : public TlsInterceptionSessionTest, public ::testing::WithParamInterface<UpstreamCase> {};

TEST_P(UntrustedUpstreamTest, SessionFailsAfterTheUpstreamHandshakeAndNoServerPlaintextIsReported) {
  TestIdentity identity;
  switch (GetParam().kind) {
    case 0: identity = nimbra::testing::makeSelfSignedIdentity("origin.test"); break;
    case 1: identity = originIdentity({"elsewhere.test"}); break;
    default: {
      TestCertificateOptions expired;
      expired.dnsNames = {"origin.test"};
      expired.notBeforeOffsetSeconds = -2 * 86'400;
      expired.notAfterOffsetSeconds = -86'400;
      identity = authority.originAuthority.issue(expired);
    }
  }
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {"origin.test", "origin.test", {}}, originContext.get());
  harness.run();
  // The client's side finished with the generated certificate; its request is seen, never sent on.
  ASSERT_TRUE(harness.clientHandshakeDone());
  EXPECT_TRUE(harness.failed());
  EXPECT_TRUE(harness.session->upstream_handshake_done);
  EXPECT_FALSE(harness.session->upstream_trusted);
  harness.clientWrite(kRequest);
  harness.run();
  EXPECT_TRUE(harness.originReceived.empty());
  EXPECT_TRUE(harness.plaintext(1).empty());
  EXPECT_EQ(harness.clientFeedResults.back(), -1);
}

INSTANTIATE_TEST_SUITE_P(Certificates, UntrustedUpstreamTest,
                         ::testing::Values(UpstreamCase{"self_signed", 0}, UpstreamCase{"wrong_name", 1},
                                           UpstreamCase{"expired", 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TlsInterceptionSessionTest, CloseAlertFromEitherPeerIsNotAFailure) {
  auto identity = originIdentity({"origin.test"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {"origin.test", "origin.test", {}}, originContext.get());
  exchange(harness);
  SSL_shutdown(harness.origin.get());
  harness.run();
  EXPECT_FALSE(harness.failed());
  SSL_shutdown(harness.client.get());
  harness.run();
  EXPECT_FALSE(harness.failed());
  EXPECT_EQ(harness.clientReceived, kResponse);
}

TEST_F(TlsInterceptionSessionTest, LargeBodiesPassWholeInBothDirections) {
  auto identity = originIdentity({"origin.test"});
  auto originContext = identity.makeServerContext();
  MitmHarness harness("origin.test", {"origin.test", "origin.test", {}}, originContext.get());
  exchange(harness);
  std::string body(300'000, 'x');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  harness.originWrite(body);
  harness.run();
  EXPECT_EQ(harness.clientReceived, kResponse + body);
  EXPECT_EQ(harness.plaintext(1), kResponse + body);
  for (const auto& [direction, chunk] : harness.reported) EXPECT_LE(chunk.size(), kMitmPieceBytes);
}

TEST_F(TlsInterceptionSessionTest, NoSessionForHostsThatCannotGetACertificate) {
  for (const char* host : {"", "a.test,DNS:bank.test", "a.test DNS:bank.test", "*.example.com", "under_score.test"}) {
    nb_tls_mitm_session_t* session = nb_tls_mitm_session_create(host, nullptr, nullptr);
    EXPECT_EQ(session, nullptr) << host;
    nb_tls_mitm_session_free(session);
  }
  EXPECT_EQ(nb_tls_mitm_session_create(nullptr, nullptr, nullptr), nullptr);
}

TEST(TlsInterceptionSessionWithoutAuthority, IsNeverCreated) {
  nb_tls_mitm_forget_ca();
  EXPECT_EQ(nb_tls_mitm_session_create("origin.test", nullptr, nullptr), nullptr);
  std::size_t length = 7;
  EXPECT_EQ(nb_tls_mitm_session_peek_client_output(nullptr, &length), nullptr);
  EXPECT_EQ(length, 7u);
}

}  // namespace
}  // namespace nimbra::tls::testing
