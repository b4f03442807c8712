#include "bench/proxy/HttpsLoad.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/proxy/BenchProcess.h"
#include "bench/support/BenchRatio.h"
#include "bench/support/ConnectTunnel.h"
#include "engine/tls/OpenSslHandles.h"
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
  // No cache of its own: a client that resumes keeps its last session by hand (HttpsClient).
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  return context;
}

struct Target {
  std::uint16_t port = 0;                      // where to connect
  std::optional<std::uint16_t> connectTo;      // CONNECT localhost:this through a proxy first
};

using Session = tls::SslSessionPtr;

// One client: a new connection per request, with a full handshake each time or, when it resumes,
// offering the session its previous connection ended with (as a browser does for a site).
struct HttpsClient {
  bool resumes = false;
  Session last;
  bool lastResumed = false;

  // One GET over a fresh connection; true when a 200 with the whole body came back.
  bool fetchOnce(SSL_CTX* context, const Target& target, const std::string& serverName) {
    lastResumed = false;
    FileDescriptor socket = connectLoopback(target.port);
    if (!socket) return false;
    if (target.connectTo) {
      const std::string connect = "CONNECT localhost:" + std::to_string(*target.connectTo) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
      if (!openConnectTunnel(socket.get(), connect)) return false;
    }
    Ssl ssl(SSL_new(context));
    SSL_set_fd(ssl.get(), socket.get());
    SSL_set_tlsext_host_name(ssl.get(), serverName.c_str());
    SSL_set1_host(ssl.get(), serverName.c_str());
    if (resumes && last) SSL_set_session(ssl.get(), last.get());
    if (SSL_connect(ssl.get()) != 1) return false;
    lastResumed = SSL_session_reused(ssl.get()) == 1;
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
    // A clean close keeps the session resumable (the library drops one whose connection just
    // stopped). TLS 1.3 tickets arrive after the handshake; by the end of the answer they are in.
    SSL_shutdown(ssl.get());
    if (resumes) last.reset(SSL_get1_session(ssl.get()));
    return head.rfind("HTTP/1.1 200", 0) == 0 && total > kSmallBodyBytes;
  }
};

struct HttpsFigures {
  double requestsPerSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  std::size_t requests = 0;
  std::size_t resumed = 0;
  std::size_t failures = 0;
  double seconds = 0;
};

HttpsFigures runHttpsRequests(SSL_CTX* context, const Target& target, int connections, double seconds, bool resume) {
  std::vector<HttpsClient> clients(static_cast<std::size_t>(connections));
  for (auto& client : clients) client.resumes = resume;
  std::atomic<std::size_t> resumed{0};
  const auto load = testing::runConcurrentRequests(connections, std::chrono::duration<double>(seconds), [&](int worker) {
    HttpsClient& client = clients[static_cast<std::size_t>(worker)];
    if (!client.fetchOnce(context, target, "localhost")) {
      ERR_clear_error();
      return false;
    }
    if (client.lastResumed) ++resumed;
    return true;
  });
  return {load.requestsPerSecond(), load.percentileMs(0.5), load.percentileMs(0.99), load.latenciesMs.size(),
          resumed.load(), load.failures, load.seconds};
}

// Median latency of single requests, each for a server name of its own (certificate issued on
// the spot) or all for one name (certificate cached).
double singleRequestMs(SSL_CTX* context, const Target& target, bool newNameEachTime) {
  std::vector<double> samples;
  HttpsClient client;
  client.fetchOnce(context, target, "cached.bench.test");
  for (int i = 0; i < kSingleRequestSamples; ++i) {
    const std::string name = newNameEachTime ? "host" + std::to_string(i) + "-" + std::to_string(::getpid()) + ".bench.test"
                                             : "cached.bench.test";
    const auto start = Clock::now();
    if (client.fetchOnce(context, target, name))
      samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return testing::percentile(samples, 0.5);
}

double ownProcessorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One measured row, with what each process spent on it: the proxy's processor time per request
// (from /proc, the steadiest figure on a shared machine) and how busy the machine was meanwhile.
struct HttpsRow {
  std::string name;
  HttpsFigures figures;
  std::uint64_t peakRssKiB = 0;
  std::optional<double> proxyMicrosecondsPerRequest;
  // nginx's own processor time per request: what one plain TLS server spends on a handshake and a
  // 1 KiB answer on this machine, the floor to read the proxy's figure against.
  std::optional<double> originMicrosecondsPerRequest;
  double busyCores = 0;   // the whole machine
  double otherCores = 0;  // processes other than the clients, the proxy and the origin
  // Handshakes the origin saw during the row, and how many of them resumed a session.
  std::size_t originHandshakes = 0;
  std::size_t originResumed = 0;
};

// The origin logs "r" for each resumed handshake and "." for each full one, a line per request.
struct OriginLogCount {
  std::size_t lines = 0;
  std::size_t resumed = 0;
};

OriginLogCount countOriginLog(const fs::path& log) {
  std::ifstream in(log);
  OriginLogCount count;
  for (std::string line; std::getline(in, line);) {
    ++count.lines;
    if (line == "r") ++count.resumed;
  }
  return count;
}

struct HttpsOrigin {
  std::unique_ptr<ChildProcess> process;
  std::uint16_t port = 0;
  fs::path accessLog;
};

HttpsRow measureRow(std::string name, const std::function<HttpsFigures()>& run, const ChildProcess* proxy,
                    const HttpsOrigin& originServer) {
  const pid_t origin = originServer.process->pid();
  const OriginLogCount logBefore = countOriginLog(originServer.accessLog);
  const MachineProcessorTime machineBefore = machineProcessorTime();
  const double proxyBefore = proxy ? proxy->processorSeconds() : 0;
  const double originBefore = processTreeProcessorSeconds(origin);
  const double selfBefore = ownProcessorSeconds();
  HttpsRow row{std::move(name), run(), 0, std::nullopt, std::nullopt, 0, 0, 0, 0};
  const double proxySeconds = proxy ? proxy->processorSeconds() - proxyBefore : 0;
  const double originSeconds = processTreeProcessorSeconds(origin) - originBefore;
  const double known = proxySeconds + originSeconds + (ownProcessorSeconds() - selfBefore);
  const double busy = machineProcessorTime().busySeconds - machineBefore.busySeconds;
  if (row.figures.seconds > 0) {
    row.busyCores = busy / row.figures.seconds;
    row.otherCores = std::max(0.0, busy - known) / row.figures.seconds;
  }
  const OriginLogCount logAfter = countOriginLog(originServer.accessLog);
  row.originHandshakes = logAfter.lines - logBefore.lines;
  row.originResumed = logAfter.resumed - logBefore.resumed;
  if (row.figures.requests > 0) row.originMicrosecondsPerRequest = originSeconds * 1e6 / static_cast<double>(row.figures.requests);
  if (proxy && row.figures.requests > 0) {
    row.proxyMicrosecondsPerRequest = proxySeconds * 1e6 / static_cast<double>(row.figures.requests);
    row.peakRssKiB = proxy->peakResidentKiB();
  }
  return row;
}

// Runs `warmUp`, then waits (at most a few seconds) until `process` stops using the processor:
// the first decrypted connection starts making leaf keys ahead of need, a one-off cost of each
// start that the rows should not count.
void waitUntilSettled(const ChildProcess& process, const std::function<void()>& warmUp) {
  warmUp();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  double before = process.processorSeconds();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double now = process.processorSeconds();
    if (now - before < 0.01) return;
    before = now;
  }
}

// nginx with the origin's certificate. Like most sites it resumes sessions (tickets, and a session
// cache for TLS 1.2) unless `resumes` is false.
std::optional<HttpsOrigin> startOrigin(const fs::path& root, const std::string& name, bool resumes) {
  HttpsOrigin origin;
  origin.port = unusedLoopbackPort();
  origin.accessLog = root / (name + "-access.log");
  const std::string resumption = resumes ? "    ssl_session_cache shared:" + name + ":1m; ssl_session_tickets on;\n"
                                         : "    ssl_session_cache off; ssl_session_tickets off;\n";
  const std::string configuration = writeNginxConfiguration(
      root.string(), name, origin.port, " ssl",
      "    ssl_certificate " + root.string() + "/origin.pem; ssl_certificate_key " + root.string() + "/origin.key;\n" +
          resumption + "    access_log " + origin.accessLog.string() + " resumption;\n",
      "  log_format resumption $ssl_session_reused;\n");
  origin.process = std::make_unique<ChildProcess>(
      std::vector<std::string>{nginxProgram(), "-e", (root / (name + "-error.log")).string(), "-p", root.string(), "-c",
                               configuration},
      false);
  if (!origin.process->started() || !waitUntilListening(origin.port, std::chrono::seconds(10))) {
    std::fprintf(stderr, "https: nginx with TLS did not start; see %s\n", (root / (name + "-error.log")).c_str());
    return std::nullopt;
  }
  return origin;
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
  auto origin = startOrigin(root, "nginx-https", true);
  auto fullHandshakeOrigin = startOrigin(root, "nginx-https-no-resumption", false);
  if (!origin || !fullHandshakeOrigin) return;
  // The proxies started below trust the origin the way they trust public sites: through the system
  // store, which SSL_CERT_FILE stands in for.
  ::setenv("SSL_CERT_FILE", (root / "origin-ca.pem").c_str(), 1);

  std::vector<HttpsRow> rows;
  Ctx direct = clientContext(root / "origin-ca.pem");
  const Target directTarget{origin->port, std::nullopt};
  rows.push_back(measureRow("https direct, new", [&] { return runHttpsRequests(direct.get(), directTarget, connections, seconds, false); },
                            nullptr, *origin));
  const double directRate = rows.back().figures.requestsPerSecond;

  // mitmdump first, then the proxy right after it, so the two compared rows see the same machine.
  std::optional<double> mitmNewRate, mitmResumedRate, mitmMicroseconds;
  if (const auto mitmdump = findProgram("mitmdump")) {
    const std::uint16_t mitmPort = unusedLoopbackPort();
    const fs::path confdir = root / "mitmdump-conf";
    ChildProcess mitm({*mitmdump, "--listen-host", "127.0.0.1", "--listen-port", std::to_string(mitmPort), "-q", "--set",
                       "confdir=" + confdir.string(), "--set", "ssl_verify_upstream_trusted_ca=" + (root / "origin-ca.pem").string()},
                      false);
    if (waitUntilListening(mitmPort, std::chrono::seconds(20))) {
      if (Ctx viaMitm = clientContext(confdir / "mitmproxy-ca-cert.pem")) {
        const Target target{mitmPort, origin->port};
        waitUntilSettled(mitm, [&] { HttpsClient().fetchOnce(viaMitm.get(), target, "localhost"); });
        rows.push_back(measureRow("https via mitmdump, new",
                                  [&] { return runHttpsRequests(viaMitm.get(), target, connections, seconds, false); }, &mitm,
                                  *origin));
        mitmNewRate = rows.back().figures.requestsPerSecond;
        mitmMicroseconds = rows.back().proxyMicrosecondsPerRequest;
        rows.push_back(measureRow("https via mitmdump, resumed",
                                  [&] { return runHttpsRequests(viaMitm.get(), target, connections, seconds, true); }, &mitm,
                                  *origin));
        mitmResumedRate = rows.back().figures.requestsPerSecond;
      }
    }
  }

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
  const Target viaProxy{proxyPort, origin->port};
  waitUntilSettled(proxy, [&] { HttpsClient().fetchOnce(throughProxy.get(), viaProxy, "localhost"); });
  rows.push_back(measureRow("https via proxy, new",
                            [&] { return runHttpsRequests(throughProxy.get(), viaProxy, connections, seconds, false); }, &proxy,
                            *origin));
  const HttpsRow proxyNew = rows.back();
  rows.push_back(measureRow("https via proxy, resumed",
                            [&] { return runHttpsRequests(throughProxy.get(), viaProxy, connections, seconds, true); }, &proxy,
                            *origin));
  const HttpsRow proxyResumed = rows.back();
  // The same, to an origin that never resumes: every upstream handshake is a full one.
  const Target viaProxyFull{proxyPort, fullHandshakeOrigin->port};
  rows.push_back(measureRow("https via proxy, new, origin without resumption",
                            [&] { return runHttpsRequests(throughProxy.get(), viaProxyFull, connections, seconds, false); },
                            &proxy, *fullHandshakeOrigin));
  const double newHostMs = singleRequestMs(throughProxy.get(), viaProxy, true);
  const double cachedHostMs = singleRequestMs(throughProxy.get(), viaProxy, false);
  const double directSingleMs = singleRequestMs(direct.get(), directTarget, false);
  proxy.terminate();

  std::printf("\nHTTPS GET of %zu bytes, %d clients at once, a new TCP connection per request; \"new\": a full TLS "
              "handshake each time, \"resumed\": each client resumes its previous session\n",
              kSmallBodyBytes, connections);
  std::printf("%-48s %8s %7s %7s %9s %8s %8s %9s %10s %8s %11s %13s %13s\n", "", "req/s", "p50 ms", "p99 ms", "vs direct",
              "vs mitm", "resumed", "upstream", "peak RSS", "failures", "proxy us/req", "origin us/req", "busy (others)");
  for (const auto& row : rows) {
    const HttpsFigures& f = row.figures;
    const bool resumedRow = row.name.find("resumed") != std::string::npos;
    const bool mitmRow = row.name.find("mitmdump") != std::string::npos;
    const std::optional<double> mitmRate = resumedRow ? mitmResumedRate : mitmNewRate;
    char memory[32] = "-", processor[32] = "-", originProcessor[32] = "-", busy[32], resumed[32], upstream[32];
    if (row.peakRssKiB) std::snprintf(memory, sizeof memory, "%.1f MiB", static_cast<double>(row.peakRssKiB) / 1024);
    if (row.proxyMicrosecondsPerRequest) std::snprintf(processor, sizeof processor, "%.0f", *row.proxyMicrosecondsPerRequest);
    if (row.originMicrosecondsPerRequest) std::snprintf(originProcessor, sizeof originProcessor, "%.0f", *row.originMicrosecondsPerRequest);
    std::snprintf(busy, sizeof busy, "%.1f (%.1f)", row.busyCores, row.otherCores);
    std::snprintf(resumed, sizeof resumed, "%.0f%%", f.requests ? 100.0 * static_cast<double>(f.resumed) / static_cast<double>(f.requests) : 0.0);
    std::snprintf(upstream, sizeof upstream, "%.0f%%",
                  row.originHandshakes ? 100.0 * static_cast<double>(row.originResumed) / static_cast<double>(row.originHandshakes) : 0.0);
    std::printf("%-48s %8.0f %7.2f %7.2f %9s %8s %8s %9s %10s %8zu %11s %13s %13s\n", row.name.c_str(), f.requestsPerSecond,
                f.p50Ms, f.p99Ms, ratio(f.requestsPerSecond, directRate).c_str(),
                mitmRate && !mitmRow ? ratio(f.requestsPerSecond, *mitmRate).c_str() : "-", resumed, upstream, memory,
                f.failures, processor, originProcessor, busy);
  }
  if (!mitmNewRate) std::printf("mitmdump: not installed or not started (Debian package mitmproxy), its HTTPS comparison is skipped\n");
  std::printf("\"resumed\": handshakes of the clients that resumed; \"upstream\": handshakes the origin saw that resumed\n");
  std::printf("\"proxy us/req\": the proxy's (or mitmdump's) processor time, user and system, per request; \"origin us/req\": the nginx origin's; \"busy (others)\": "
              "cores busy on the whole machine (of %u) during the row, and of those, the ones busy with other work than "
              "the clients, the proxy and the origin\n",
              machineProcessorTime().cores);
  std::printf("\nsingle HTTPS request, median of %d: direct %.2f ms; via proxy, new host (certificate issued) %.2f ms "
              "(%s direct); cached host %.2f ms (%s direct)\n",
              kSingleRequestSamples, directSingleMs, newHostMs, ratio(newHostMs, directSingleMs).c_str(), cachedHostMs,
              ratio(cachedHostMs, directSingleMs).c_str());
  auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  const double proxyNewRate = proxyNew.figures.requestsPerSecond;
  const double proxyMicroseconds = proxyNew.proxyMicrosecondsPerRequest.value_or(0);
  if (mitmNewRate) {
    std::printf("target: new-connection decrypting req/s >= 10x mitmdump's: %s (%s)\n", ratio(proxyNewRate, *mitmNewRate).c_str(),
                verdict(proxyNewRate >= 10 * *mitmNewRate));
  }
  std::printf("target: processor time per new-connection decrypted request <= 1000 us: %.0f us (%s)", proxyMicroseconds,
              verdict(proxyMicroseconds > 0 && proxyMicroseconds <= 1000));
  if (mitmMicroseconds) std::printf("; mitmdump %.0f us, %s ours", *mitmMicroseconds, ratio(*mitmMicroseconds, proxyMicroseconds).c_str());
  std::printf("\ntarget: resumed req/s >= 1.5x the new-connection row: %s (%s)\n",
              ratio(proxyResumed.figures.requestsPerSecond, proxyNewRate).c_str(),
              verdict(proxyResumed.figures.requestsPerSecond >= 1.5 * proxyNewRate));
}

}  // namespace nimbra::bench
