#include "bench/proxy/HttpsLoad.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/proxy/BenchProcess.h"
#include "engine/tls/OpenSslHandles.h"
#include "platform/Text.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/RootCertificateSecretStore.h"
#include "tests/support/ConcurrentRequests.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TlsTestCertificates.h"

namespace nimbra::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::connectLoopback;
using testing::sendAll;
using testing::unusedLoopbackPort;
using testing::waitUntilListening;

constexpr std::size_t kSmallBodyBytes = 1024;
constexpr int kSingleRequestSamples = 20;

class EphemeralRootCertificateStore final : public tls::RootCertificateSecretStore {
 public:
  tls::SecretReadResult read(std::string_view account) override {
    auto it = items_.find(std::string(account));
    if (it == items_.end()) return {tls::SecretStoreStatus::missing, {}, {}};
    return {tls::SecretStoreStatus::ok, it->second, {}};
  }
  tls::SecretStoreStatus write(std::string_view account, std::string_view data) override {
    items_[std::string(account)] = std::string(data);
    return tls::SecretStoreStatus::ok;
  }
  tls::SecretStoreStatus remove(std::string_view account) override {
    return items_.erase(std::string(account)) ? tls::SecretStoreStatus::ok : tls::SecretStoreStatus::missing;
  }

 private:
  std::map<std::string, std::string> items_;
};

using Ctx = tls::SslCtxPtr;
using Ssl = tls::SslPtr;

// The origin's own authority and certificate (RSA-2048, as most sites): localhost, 127.0.0.1 and
// every name below bench.test, so client server names can vary while the origin stays one.
bool writeOriginCertificates(const fs::path& folder) {
  const testing::TestCertificateAuthority authority("Nimbra bench origin CA", testing::TestKeyKind::rsa2048);
  testing::TestCertificateOptions options;
  options.dnsNames = {"localhost", "*.bench.test"};
  options.ipAddresses = {"127.0.0.1"};
  options.keyKind = testing::TestKeyKind::rsa2048;
  const auto origin = authority.issue(options);
  authority.writeCertificatePem(folder / "origin-ca.pem");
  std::ofstream(folder / "origin.pem") << origin.certificatePem();
  std::ofstream key(folder / "origin.key");
  key << origin.privateKeyPem();
  return static_cast<bool>(key);
}

Ctx clientContext(const fs::path& trusted) {
  Ctx context(SSL_CTX_new(TLS_client_method()));
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(context.get(), trusted.c_str(), nullptr) != 1) return nullptr;
  // Every request is a new connection with a full handshake, as a browser meeting a new site.
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  return context;
}

struct Target {
  std::uint16_t port = 0;                      // where to connect
  std::optional<std::uint16_t> connectTo;      // CONNECT localhost:this through a proxy first
};

// One HTTPS GET over a fresh connection; true when a 200 with the whole body came back.
bool fetchOnce(SSL_CTX* context, const Target& target, const std::string& serverName) {
  FileDescriptor socket = connectLoopback(target.port);
  if (!socket) return false;
  if (target.connectTo) {
    const std::string connect = "CONNECT localhost:" + std::to_string(*target.connectTo) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Proxies differ in the reason phrase's case ("Connection established").
    constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";
    std::string answer(kEstablished.size(), '\0');
    if (!sendAll(socket.get(), connect) ||
        ::recv(socket.get(), answer.data(), answer.size(), MSG_WAITALL) != static_cast<ssize_t>(answer.size()) ||
        !asciiCaseInsensitiveEqual(answer, kEstablished))
      return false;
  }
  Ssl ssl(SSL_new(context));
  SSL_set_fd(ssl.get(), socket.get());
  SSL_set_tlsext_host_name(ssl.get(), serverName.c_str());
  SSL_set1_host(ssl.get(), serverName.c_str());
  if (SSL_connect(ssl.get()) != 1) return false;
  const std::string request = "GET /small.bin HTTP/1.1\r\nHost: " + serverName + "\r\nConnection: close\r\n\r\n";
  if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) return false;
  std::string head;
  std::size_t total = 0;
  char buffer[16384];
  int n;
  while ((n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0) {
    if (head.size() < 16) head.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), 16));
    total += static_cast<std::size_t>(n);
  }
  return head.rfind("HTTP/1.1 200", 0) == 0 && total > kSmallBodyBytes;
}

testing::RequestLoad runHttpsRequests(SSL_CTX* context, const Target& target, int connections, double seconds) {
  return testing::runConcurrentRequests(connections, std::chrono::duration<double>(seconds), [&](int) {
    if (fetchOnce(context, target, "localhost")) return true;
    ERR_clear_error();
    return false;
  });
}

// Median latency of single requests, each for a server name of its own (certificate issued on
// the spot) or all for one name (certificate cached).
double singleRequestMs(SSL_CTX* context, const Target& target, bool newNameEachTime) {
  std::vector<double> samples;
  fetchOnce(context, target, "cached.bench.test");
  for (int i = 0; i < kSingleRequestSamples; ++i) {
    const std::string name = newNameEachTime ? "host" + std::to_string(i) + "-" + std::to_string(::getpid()) + ".bench.test"
                                             : "cached.bench.test";
    const auto start = Clock::now();
    if (fetchOnce(context, target, name))
      samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return testing::percentile(samples, 0.5);
}

std::string ratio(double value, double baseline) {
  if (baseline <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", value / baseline);
  return text;
}

}  // namespace

void useEphemeralRootCertificateStore() {
  tls::setRootCertificateSecretStore(std::make_shared<EphemeralRootCertificateStore>());
}

void runHttpsLoad(const fs::path& root, int connections, double seconds) {
  if (!writeOriginCertificates(root)) {
    std::fprintf(stderr, "https: cannot write the origin's certificates\n");
    return;
  }
  const std::uint16_t originPort = unusedLoopbackPort();
  const std::string configuration = writeNginxConfiguration(
      root.string(), "nginx-https", originPort, " ssl",
      "    ssl_certificate " + root.string() + "/origin.pem; ssl_certificate_key " + root.string() +
          "/origin.key;\n    ssl_session_cache off; ssl_session_tickets off;\n");
  ChildProcess origin({nginxProgram(), "-e", (root / "nginx-https-error.log").string(), "-p", root.string(), "-c",
                       configuration},
                      false);
  if (!origin.started() || !waitUntilListening(originPort, std::chrono::seconds(10))) {
    std::fprintf(stderr, "https: nginx with TLS did not start; see %s\n", (root / "nginx-https-error.log").c_str());
    return;
  }
  // The proxies started below trust the origin the way they trust public sites: through the system
  // store, which SSL_CERT_FILE stands in for.
  ::setenv("SSL_CERT_FILE", (root / "origin-ca.pem").c_str(), 1);

  Ctx direct = clientContext(root / "origin-ca.pem");
  const testing::RequestLoad directFigures = runHttpsRequests(direct.get(), {originPort, std::nullopt}, connections, seconds);

  const std::uint16_t proxyPort = unusedLoopbackPort();
  const fs::path folder = root / "capture-https";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  ChildProcess proxy({self, "serve", "--port", std::to_string(proxyPort), "--dir", folder.string(), "--mitm", "--ephemeral-ca"},
                     true);
  const auto line = proxy.readLine(std::chrono::seconds(20));
  if (!line || line->rfind("listening on", 0) != 0) {
    std::fprintf(stderr, "https: the decrypting proxy did not start\n");
    return;
  }
  Ctx throughProxy = clientContext(folder / "Nimbra-Root-CA.crt");
  const Target viaProxy{proxyPort, originPort};
  const testing::RequestLoad proxyFigures = runHttpsRequests(throughProxy.get(), viaProxy, connections, seconds);
  const double newHostMs = singleRequestMs(throughProxy.get(), viaProxy, true);
  const double cachedHostMs = singleRequestMs(throughProxy.get(), viaProxy, false);
  const double directSingleMs = singleRequestMs(direct.get(), {originPort, std::nullopt}, false);
  const std::uint64_t proxyRss = proxy.peakResidentKiB();
  proxy.terminate();

  std::optional<testing::RequestLoad> mitmFigures;
  std::uint64_t mitmRss = 0;
  if (const auto mitmdump = findProgram("mitmdump")) {
    const std::uint16_t mitmPort = unusedLoopbackPort();
    const fs::path confdir = root / "mitmdump-conf";
    ChildProcess mitm({*mitmdump, "--listen-host", "127.0.0.1", "--listen-port", std::to_string(mitmPort), "-q", "--set",
                       "confdir=" + confdir.string(), "--set", "ssl_verify_upstream_trusted_ca=" + (root / "origin-ca.pem").string()},
                      false);
    if (waitUntilListening(mitmPort, std::chrono::seconds(20))) {
      if (Ctx viaMitm = clientContext(confdir / "mitmproxy-ca-cert.pem")) {
        mitmFigures = runHttpsRequests(viaMitm.get(), {mitmPort, originPort}, connections, seconds);
        mitmRss = mitm.peakResidentKiB();
      }
    }
  }
  const double mitmRate = mitmFigures ? mitmFigures->requestsPerSecond() : 0;

  std::printf("\nHTTPS GET of %zu bytes, new TLS connection per request, %d at once\n", kSmallBodyBytes, connections);
  std::printf("%-28s %10s %8s %8s %9s %9s %11s %9s\n", "", "req/s", "p50 ms", "p99 ms", "vs direct", "vs mitm", "peak RSS",
              "failures");
  auto row = [&](const char* name, const testing::RequestLoad& f, std::uint64_t rss) {
    char memory[32] = "-";
    if (rss) std::snprintf(memory, sizeof memory, "%.1f MiB", static_cast<double>(rss) / 1024);
    std::printf("%-28s %10.0f %8.2f %8.2f %9s %9s %11s %9zu\n", name, f.requestsPerSecond(), f.percentileMs(0.5),
                f.percentileMs(0.99), ratio(f.requestsPerSecond(), directFigures.requestsPerSecond()).c_str(),
                ratio(f.requestsPerSecond(), mitmRate).c_str(), memory, f.failures);
  };
  row("https direct", directFigures, 0);
  if (mitmFigures) row("https via mitmdump", *mitmFigures, mitmRss);
  row("https via proxy, decrypting", proxyFigures, proxyRss);
  if (!mitmFigures) std::printf("mitmdump: not installed or not started (Debian package mitmproxy), its HTTPS comparison is skipped\n");
  std::printf("\nsingle HTTPS request, median of %d: direct %.2f ms; via proxy, new host (certificate issued) %.2f ms "
              "(%s direct); cached host %.2f ms (%s direct)\n",
              kSingleRequestSamples, directSingleMs, newHostMs, ratio(newHostMs, directSingleMs).c_str(), cachedHostMs,
              ratio(cachedHostMs, directSingleMs).c_str());
  std::printf("target: decrypting req/s >= 10x mitmdump's\n");
  origin.terminate();
}

}  // namespace nimbra::bench
