// One intercepted connection in memory: client SSL <-> interception session <-> origin SSL, a
// request and its answer. The baseline is the same client talking to the same origin directly,
// so the ratio is what interception adds per connection. "session us" counts only the time spent
// inside the interception session, the proxy's own share: for a new connection, for one whose
// upstream session is resumed (the origin hands out tickets, as most sites do), and for one where
// the client resumes too.
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <chrono>
#include <type_traits>

#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/RootCertificateSecretStore.h"
#include "engine/tls/TlsInterceptionSession.h"

namespace {

using namespace nimbra::tls;

class MemoryStore final : public RootCertificateSecretStore {
 public:
  SecretReadResult read(std::string_view) override { return {SecretStoreStatus::missing, {}, {}}; }
  SecretStoreStatus write(std::string_view, std::string_view) override { return SecretStoreStatus::ok; }
  SecretStoreStatus remove(std::string_view) override { return SecretStoreStatus::missing; }
};

struct Fixture {
  Fixture() {
    setRootCertificateSecretStore(std::make_shared<MemoryStore>());
    folder = std::filesystem::temp_directory_path() / ("nimbra-tls-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    nb_tls_mitm_prepare_ca(folder.c_str(), nullptr, 0);
    // The origin presents a certificate from the same authority, which the upstream check trusts
    // through SSL_CERT_FILE, as it would trust a public one.
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    nb_tls_mitm_leaf_for_host("origin.test", &certificate, &key);
    origin.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(origin.get(), certificate);
    SSL_CTX_use_PrivateKey(origin.get(), key);
    SSL_CTX_set_num_tickets(origin.get(), 0);
    resumingOrigin.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(resumingOrigin.get(), certificate);
    SSL_CTX_use_PrivateKey(resumingOrigin.get(), key);
    X509Ptr root = currentRootCertificate();
    const auto rootFile = folder / "root.pem";
    FILE* out = std::fopen(rootFile.c_str(), "w");
    PEM_write_X509(out, root.get());
    std::fclose(out);
    ::setenv("SSL_CERT_FILE", rootFile.c_str(), 1);
    client.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(client.get(), SSL_VERIFY_PEER, nullptr);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(client.get()), root.get());
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  SslCtxPtr origin;
  SslCtxPtr resumingOrigin;
  SslCtxPtr client;
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

SslPtr memorySsl(SSL_CTX* context, bool server) {
  SslPtr ssl(SSL_new(context));
  SSL_set_bio(ssl.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  BIO_set_mem_eof_return(SSL_get_rbio(ssl.get()), -1);
  if (server) SSL_set_accept_state(ssl.get()); else SSL_set_connect_state(ssl.get());
  SSL_set_tlsext_host_name(ssl.get(), "origin.test");
  return ssl;
}

std::vector<std::uint8_t> take(SSL* ssl) {
  BIO* out = SSL_get_wbio(ssl);
  std::vector<std::uint8_t> bytes(BIO_ctrl_pending(out));
  if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

void give(SSL* ssl, const std::uint8_t* bytes, std::size_t length) {
  if (length) BIO_write(SSL_get_rbio(ssl), bytes, static_cast<int>(length));
}

const std::string kRequest = "GET / HTTP/1.1\r\nHost: origin.test\r\n\r\n";
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'x');

using SteadyClock = std::chrono::steady_clock;

// Adds the time spent in the interception session to `total`.
template <class Call>
auto timed(SteadyClock::duration& total, Call call) {
  const auto start = SteadyClock::now();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    total += SteadyClock::now() - start;
  } else {
    auto result = call();
    total += SteadyClock::now() - start;
    return result;
  }
}

// Drives both ends until the client has read the answer; false when it never arrives. The client
// then closes its TLS stream, as clients that resume later do.
bool exchange(SSL* client, SSL* origin, nb_tls_mitm_session_t* session, SteadyClock::duration& inSession) {
  bool sentRequest = false, sentAnswer = false, closed = false;
  std::string received;
  char buffer[4096];
  for (int round = 0; round < 50 && !closed; ++round) {
    if (!SSL_is_init_finished(client)) SSL_do_handshake(client);
    if (SSL_is_init_finished(client) && !sentRequest) sentRequest = SSL_write(client, kRequest.data(), static_cast<int>(kRequest.size())) > 0;
    if (received.size() >= kAnswer.size()) {
      SSL_shutdown(client);
      closed = true;
    }
    auto fromClient = take(client);
    std::size_t length = 0;
    if (session) {
      if (!fromClient.empty())
        timed(inSession, [&] { return nb_tls_mitm_session_feed_client(session, fromClient.data(), fromClient.size()); });
      const auto* up = nb_tls_mitm_session_peek_server_output(session, &length);
      give(origin, up, length);
      nb_tls_mitm_session_consume_server_output(session, length);
    } else {
      give(origin, fromClient.data(), fromClient.size());
    }
    if (!SSL_is_init_finished(origin)) SSL_do_handshake(origin);
    if (SSL_is_init_finished(origin) && !sentAnswer && SSL_read(origin, buffer, sizeof buffer) > 0)
      sentAnswer = SSL_write(origin, kAnswer.data(), static_cast<int>(kAnswer.size())) > 0;
    if (sentAnswer) SSL_read(origin, buffer, sizeof buffer);  // takes in the client's close
    auto fromOrigin = take(origin);
    if (session) {
      if (!fromOrigin.empty())
        timed(inSession, [&] { return nb_tls_mitm_session_feed_server(session, fromOrigin.data(), fromOrigin.size()); });
      const auto* down = nb_tls_mitm_session_peek_client_output(session, &length);
      give(client, down, length);
      nb_tls_mitm_session_consume_client_output(session, length);
    } else {
      give(client, fromOrigin.data(), fromOrigin.size());
    }
    int n;
    while (SSL_is_init_finished(client) && (n = SSL_read(client, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  }
  return received.size() >= kAnswer.size();
}

void BM_DirectConnection(benchmark::State& state) {
  Fixture& f = fixture();
  SteadyClock::duration unused{};
  for (auto _ : state) {
    auto client = memorySsl(f.client.get(), false);
    auto origin = memorySsl(f.origin.get(), true);
    if (!exchange(client.get(), origin.get(), nullptr, unused)) state.SkipWithError("direct exchange failed");
  }
}
BENCHMARK(BM_DirectConnection)->Unit(benchmark::kMicrosecond);

enum class Resumption { none, upstream, both };

void interceptedConnections(benchmark::State& state, Resumption resumption) {
  Fixture& f = fixture();
  forgetSessionResumption();
  SSL_CTX* originContext = resumption == Resumption::none ? f.origin.get() : f.resumingOrigin.get();
  const std::uint16_t port = resumption == Resumption::none ? 0 : 443;
  SslSessionPtr clientSession;
  SteadyClock::duration inSession{};
  for (auto _ : state) {
    auto client = memorySsl(f.client.get(), false);
    auto origin = memorySsl(originContext, true);
    if (resumption == Resumption::both && clientSession) SSL_set_session(client.get(), clientSession.get());
    nb_tls_mitm_session_t* session = timed(inSession, [&] {
      return nb_tls_mitm_session_create_for_origin("origin.test", port, nullptr, nullptr);
    });
    if (!exchange(client.get(), origin.get(), session, inSession)) state.SkipWithError("intercepted exchange failed");
    timed(inSession, [&] { nb_tls_mitm_session_free(session); });
    if (resumption == Resumption::both) clientSession.reset(SSL_get1_session(client.get()));
  }
  state.counters["session us"] = benchmark::Counter(
      std::chrono::duration<double, std::micro>(inSession).count() / static_cast<double>(state.iterations()));
}

void BM_InterceptedConnection(benchmark::State& state) { interceptedConnections(state, Resumption::none); }
BENCHMARK(BM_InterceptedConnection)->Unit(benchmark::kMicrosecond);

void BM_InterceptedConnectionUpstreamResumed(benchmark::State& state) { interceptedConnections(state, Resumption::upstream); }
BENCHMARK(BM_InterceptedConnectionUpstreamResumed)->Unit(benchmark::kMicrosecond);

void BM_InterceptedConnectionBothResumed(benchmark::State& state) { interceptedConnections(state, Resumption::both); }
BENCHMARK(BM_InterceptedConnectionBothResumed)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the cost of an intercepted connection relative to a direct one.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.iterations > 0) cpuMicroseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
  }
  std::map<std::string, double> cpuMicroseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double direct = reporter.cpuMicroseconds["BM_DirectConnection"];
  const double intercepted = reporter.cpuMicroseconds["BM_InterceptedConnection"];
  if (direct > 0 && intercepted > 0)
    std::printf("intercepted connection costs %.2fx a direct one (both handshakes, one 1 KiB exchange)\n", intercepted / direct);
  benchmark::Shutdown();
  return 0;
}
