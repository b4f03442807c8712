// Resumed sessions through the interception session: upstream sessions kept per origin and per
// verified name, and tickets for clients sealed with keys that live in memory only.
#include <gtest/gtest.h>

#include <string>

#include "engine/tls/NBLocalMITMBridge.h"
#include "engine/tls/UpstreamSessionCache.h"
#include "tests/engine/tls/MitmTestHarness.h"

namespace nimbra::tls::testing {
namespace {

using nimbra::testing::TestCertificateOptions;
using nimbra::testing::TestIdentity;

constexpr std::uint16_t kOriginPort = 8443;

class SessionResumption : public ::testing::Test {
 protected:
  SessionResumption() { forgetSessionResumption(); }
  ~SessionResumption() override { forgetSessionResumption(); }

  nimbra::testing::TestSslCtx originContext(std::vector<std::string> names, int maxVersion = 0) {
    TestCertificateOptions options;
    options.dnsNames = std::move(names);
    identity = authority.originAuthority.issue(options);
    auto context = identity.makeServerContext();
    if (maxVersion) SSL_CTX_set_max_proto_version(context.get(), maxVersion);
    return context;
  }

  // The exchange a client makes, with everything arriving and reported where it should.
  void exchange(MitmHarness& harness) {
    exchangeRequestAndResponse(harness);
    ASSERT_EQ(harness.clientReceived, kHarnessResponse);
    EXPECT_EQ(harness.plaintext(0), kHarnessRequest);
    EXPECT_EQ(harness.plaintext(1), kHarnessResponse);
  }

  PreparedAuthority authority;
  TestIdentity identity;
};

class UpstreamSessionReuse : public SessionResumption, public ::testing::WithParamInterface<int> {};

// TLS 1.3 hands the session over after the handshake, TLS 1.2 inside it, before the certificate
// has been checked: both must end up kept, and only then.
TEST_P(UpstreamSessionReuse, LaterConnectionsToTheSameOriginResume) {
  auto origin = originContext({"origin.test"}, GetParam());
  for (int connection = 0; connection < 3; ++connection) {
    MitmHarness harness("origin.test", {"origin.test", "origin.test", {}, kOriginPort}, origin.get());
    exchange(harness);
    EXPECT_EQ(SSL_session_reused(harness.origin.get()) == 1, connection > 0) << "connection " << connection;
    EXPECT_EQ(nb_tls_mitm_session_upstream_resumed(harness.session.get()), connection > 0) << "connection " << connection;
  }
}

TEST_P(UpstreamSessionReuse, ASessionWhoseCertificateFailedTheCheckIsNeverKept) {
  const auto untrusted = nimbra::testing::makeSelfSignedIdentity("origin.test");
  auto origin = untrusted.makeServerContext();
  SSL_CTX_set_max_proto_version(origin.get(), GetParam());
  for (int connection = 0; connection < 2; ++connection) {
    MitmHarness harness("origin.test", {"origin.test", "origin.test", {}, kOriginPort}, origin.get());
    harness.run();
    EXPECT_TRUE(harness.failed());
    EXPECT_NE(SSL_session_reused(harness.origin.get()), 1) << "connection " << connection;
    EXPECT_EQ(UpstreamSessionCache::shared().size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, UpstreamSessionReuse, ::testing::Values(TLS1_3_VERSION, TLS1_2_VERSION),
                         [](const auto& info) { return info.param == TLS1_3_VERSION ? "Tls13" : "Tls12"; });

struct DestinationCase {
  const char* label;
  std::string connectHost;
  std::uint16_t port;
  std::string serverName;  // what the client asks for, and so what the upstream is checked for
  bool resumes;
  friend void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.label; }
};

class UpstreamSessionDestination : public SessionResumption, public ::testing::WithParamInterface<DestinationCase> {};

// One origin serves both names on both ports: only the session's own destination and name may
// use it, and a connection that may not still checks its server's certificate for its own name.
TEST_P(UpstreamSessionDestination, IsOfferedOnlyToTheSameHostPortAndVerifiedName) {
  auto origin = originContext({"a.test", "b.test"});
  {
    MitmHarness first("a.test", {"a.test", "a.test", {}, kOriginPort}, origin.get());
    exchange(first);
  }
  const DestinationCase& c = GetParam();
  MitmHarness later(c.connectHost, {c.serverName, c.serverName, {}, c.port}, origin.get());
  exchange(later);
  EXPECT_EQ(SSL_session_reused(later.origin.get()) == 1, c.resumes);
  EXPECT_STREQ(SSL_get_servername(later.origin.get(), TLSEXT_NAMETYPE_host_name), c.serverName.c_str());
  EXPECT_FALSE(later.failed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpstreamSessionDestination,
    ::testing::Values(DestinationCase{"SameDestinationAndName", "a.test", kOriginPort, "a.test", true},
                      DestinationCase{"HostInOtherCase", "A.TEST", kOriginPort, "a.test", true},
                      DestinationCase{"OtherHost", "b.test", kOriginPort, "b.test", false},
                      DestinationCase{"OtherPort", "a.test", kOriginPort + 1, "a.test", false},
                      DestinationCase{"SameHostOtherServerName", "a.test", kOriginPort, "b.test", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SessionResumption, WithoutAKnownPortNothingIsKept) {
  auto origin = originContext({"origin.test"});
  for (int connection = 0; connection < 2; ++connection) {
    MitmHarness harness("origin.test", {"origin.test", "origin.test", {}, 0}, origin.get());
    exchange(harness);
    EXPECT_NE(SSL_session_reused(harness.origin.get()), 1);
  }
  EXPECT_EQ(UpstreamSessionCache::shared().size(), 0u);
}

class ClientSessionReuse : public SessionResumption, public ::testing::WithParamInterface<int> {};

TEST_P(ClientSessionReuse, AClientComingBackWithItsSessionResumesAndIsStillServed) {
  auto origin = originContext({"origin.test"});
  nimbra::testing::TestSslSession kept;
  {
    MitmHarness first("origin.test", {"origin.test", "origin.test", {}, kOriginPort, nullptr, GetParam()}, origin.get());
    exchange(first);
    EXPECT_FALSE(nb_tls_mitm_session_client_resumed(first.session.get()));
    first.closeClient();
    kept.reset(SSL_get1_session(first.client.get()));
  }
  ASSERT_TRUE(kept && SSL_SESSION_is_resumable(kept.get()));
  MitmHarness again("origin.test", {"origin.test", "origin.test", {}, kOriginPort, kept.get(), GetParam()}, origin.get());
  exchange(again);
  EXPECT_EQ(SSL_session_reused(again.client.get()), 1);
  EXPECT_TRUE(nb_tls_mitm_session_client_resumed(again.session.get()));
}

TEST_P(ClientSessionReuse, ATicketFromBeforeARestartGetsAFullHandshake) {
  auto origin = originContext({"origin.test"});
  nimbra::testing::TestSslSession kept;
  {
    MitmHarness first("origin.test", {"origin.test", "origin.test", {}, kOriginPort, nullptr, GetParam()}, origin.get());
    exchange(first);
    first.closeClient();
    kept.reset(SSL_get1_session(first.client.get()));
  }
  forgetSessionResumption();  // what a new start of the proxy does
  MitmHarness again("origin.test", {"origin.test", "origin.test", {}, kOriginPort, kept.get(), GetParam()}, origin.get());
  exchange(again);
  EXPECT_NE(SSL_session_reused(again.client.get()), 1);
  EXPECT_FALSE(again.failed());
  // The full handshake hands out a ticket of the new keys.
  nimbra::testing::TestSslSession renewed(SSL_get1_session(again.client.get()));
  EXPECT_TRUE(renewed && SSL_SESSION_is_resumable(renewed.get()));
}

// A peer sees its stream end with a TLS close, not cut short: libraries treat a cut as an error
// and throw away the session they would have resumed.
TEST_F(SessionResumption, EachPeersTlsCloseIsPassedOnToTheOther) {
  auto origin = originContext({"origin.test"});
  MitmHarness originCloses("origin.test", {"origin.test", "origin.test", {}, kOriginPort}, origin.get());
  exchange(originCloses);
  SSL_shutdown(originCloses.origin.get());
  originCloses.run();
  EXPECT_NE(SSL_get_shutdown(originCloses.client.get()) & SSL_RECEIVED_SHUTDOWN, 0);
  EXPECT_FALSE(originCloses.failed());

  MitmHarness clientCloses("origin.test", {"origin.test", "origin.test", {}, kOriginPort}, origin.get());
  exchange(clientCloses);
  clientCloses.closeClient();
  char byte;
  EXPECT_EQ(SSL_read(clientCloses.origin.get(), &byte, 1), 0);
  EXPECT_EQ(SSL_get_error(clientCloses.origin.get(), 0), SSL_ERROR_ZERO_RETURN);
  EXPECT_FALSE(clientCloses.failed());
}

INSTANTIATE_TEST_SUITE_P(Versions, ClientSessionReuse, ::testing::Values(TLS1_3_VERSION, TLS1_2_VERSION),
                         [](const auto& info) { return info.param == TLS1_3_VERSION ? "Tls13" : "Tls12"; });

struct DeferralCase {
  const char* label;
  std::string serverName;
  bool alreadyIssued;
  bool waits;
  friend void PrintTo(const DeferralCase& c, std::ostream* os) { *os << c.label; }
};

class CertificateDeferral : public SessionResumption, public ::testing::WithParamInterface<DeferralCase> {};

// The owner issues certificates off its own thread: a hello for a name without one stops the
// handshake before anything goes upstream, and it carries on once the certificate exists.
TEST_P(CertificateDeferral, AHelloWaitsOnlyForACertificateNotIssuedYet) {
  const DeferralCase& c = GetParam();
  auto origin = originContext({"origin.test", "other.test"});
  if (c.alreadyIssued) NBLocalMITMBridge::issueCertificate(c.serverName);
  MitmHarness harness("origin.test", {c.serverName, c.serverName, {}, kOriginPort}, origin.get());
  nb_tls_mitm_session_defer_certificate_issue(harness.session.get(), true);
  harness.run();
  const char* pending = nb_tls_mitm_session_pending_certificate(harness.session.get());
  if (!c.waits) {
    EXPECT_EQ(pending, nullptr);
  } else {
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(std::string(pending), c.serverName);
    EXPECT_FALSE(harness.clientHandshakeDone());
    EXPECT_EQ(harness.session->upstream_ssl, nullptr) << "the upstream was contacted before the client's name was settled";
    EXPECT_FALSE(hasCachedLeaf(c.serverName));
    NBLocalMITMBridge::issueCertificate(c.serverName);
    EXPECT_EQ(nb_tls_mitm_session_resume_client(harness.session.get()), 0);
    EXPECT_EQ(nb_tls_mitm_session_pending_certificate(harness.session.get()), nullptr);
  }
  exchange(harness);
  EXPECT_STREQ(SSL_get_servername(harness.origin.get(), TLSEXT_NAMETYPE_host_name), c.serverName.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, CertificateDeferral,
                         ::testing::Values(DeferralCase{"TheConnectHost", "origin.test", false, false},
                                           DeferralCase{"AnotherNameAlreadyIssued", "other.test", true, false},
                                           DeferralCase{"AnotherNameNotIssuedYet", "other.test", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace nimbra::tls::testing
