// Whole-process load run: a local nginx as the origin, the proxy in a child process per capture
// action, and in-process clients that open a new connection for every request.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/proxy/BenchProcess.h"
#include "bench/proxy/HttpsLoad.h"
#include "bench/support/BenchRatio.h"
#include "bench/support/ConnectTunnel.h"
#include "engine/LocalCaptureWriter.h"
#include "tests/support/ConcurrentRequests.h"
#include "tests/support/LoopbackClient.h"

namespace nimbra::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::connectLoopback;
using testing::sendAll;
using testing::unusedLoopbackPort;
using testing::waitUntilListening;

constexpr std::size_t kSmallBodyBytes = 1024;
constexpr std::size_t kLargeBodyBytes = 64u * 1024 * 1024;
constexpr std::size_t kSyncProbeLineBytes = 300;  // about one metadata record
constexpr int kDownloadRepeats = 3;

struct Row {
  std::string name;
  std::optional<testing::RequestLoad> load;
  double downloadMBps = 0;  // tunnel rows
  std::uint64_t peakRssKiB = 0;
  std::optional<std::uint64_t> dropped;
  std::optional<double> recordsPerSecond;
  // The proxy's processor time (user and system) per request: steadier than req/s on a busy machine.
  std::optional<double> processorMicrosecondsPerRequest;
};

// Reads until the peer closes; the byte count, or none on an error.
std::optional<std::size_t> readToEnd(int fd, std::string* head = nullptr) {
  static thread_local std::vector<char> buffer(256 * 1024);
  std::size_t total = 0;
  for (;;) {
    const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (count == 0) return total;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (head && head->size() < 64) head->append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(count), 64));
    total += static_cast<std::size_t>(count);
  }
}

// A reset instead of an orderly close: hundreds of thousands of short connections would otherwise
// leave the loopback's ports in TIME_WAIT and measure that instead.
void closeAbruptly(FileDescriptor& socket) {
  linger abrupt{1, 0};
  setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  socket.reset();
}

testing::RequestLoad runRequestLoad(std::uint16_t port, const std::string& request, int connections, double seconds) {
  return testing::runConcurrentRequests(connections, std::chrono::duration<double>(seconds), [&](int) {
    FileDescriptor socket = connectLoopback(port);
    std::string head;
    std::optional<std::size_t> received;
    if (socket && sendAll(socket.get(), request)) received = readToEnd(socket.get(), &head);
    if (!received || *received < kSmallBodyBytes || head.rfind("HTTP/1.1 200", 0) != 0) return false;
    closeAbruptly(socket);
    return true;
  });
}

// Median MB/s of a 64 MiB download, directly or through a CONNECT tunnel of `proxyPort`.
double downloadMBps(std::uint16_t originPort, std::optional<std::uint16_t> proxyPort) {
  const std::string get = "GET /large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::vector<double> rates;
  for (int i = 0; i < kDownloadRepeats; ++i) {
    FileDescriptor socket = connectLoopback(proxyPort ? *proxyPort : originPort);
    if (!socket) return 0;
    if (proxyPort) {
      const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(originPort) + " HTTP/1.1\r\n\r\n";
      if (!openConnectTunnel(socket.get(), connect)) return 0;
    }
    const auto start = Clock::now();
    if (!sendAll(socket.get(), get)) return 0;
    const auto received = readToEnd(socket.get());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!received || *received < kLargeBodyBytes) return 0;
    rates.push_back(static_cast<double>(*received) / 1e6 / elapsed);
  }
  return testing::percentile(rates, 0.5);
}

// Lines per second the capture folder's disk takes when each is written and synchronized alone.
double measureSyncRate(const fs::path& folder, double seconds) {
  const fs::path probe = folder / "sync-probe.jsonl";
  FileDescriptor file(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file) return 0;
  const std::string line(kSyncProbeLineBytes - 1, 'x');
  const std::string withEnd = line + "\n";
  std::size_t count = 0;
  const auto began = Clock::now();
  const auto deadline = began + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (::write(file.get(), withEnd.data(), withEnd.size()) != static_cast<ssize_t>(withEnd.size())) break;
    ::fdatasync(file.get());
    ++count;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  file.reset();
  fs::remove(probe);
  return static_cast<double>(count) / elapsed;
}

// Lines per second the capture writer takes for the same line: encoding, one write and its sync,
// and the look at the file's path after each line.
double measureWriterRate(const fs::path& folder, double seconds) {
  std::error_code error;
  const fs::path probe = folder / "writer-probe";
  LocalProxyConfiguration configuration;
  configuration.rotateCaptureFiles = true;
  auto writer = LocalCaptureWriter::open(probe, configuration, error);
  if (!writer) return 0;
  // {"k":"xx…"} and its line feed: 9 bytes around the text.
  const CaptureRecord record{{"k", std::string(kSyncProbeLineBytes - 9, 'x')}};
  std::size_t count = 0;
  const auto began = Clock::now();
  const auto deadline = began + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    for (int i = 0; i < 64; ++i) writer->writeCaptureLine(record);
    writer->flush();
    count += 64;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  const auto dropped = writer->droppedEvents();
  writer->close();
  fs::remove_all(probe, error);
  return static_cast<double>(count - std::min<std::uint64_t>(count, dropped)) / elapsed;
}

std::size_t countLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

void writeFile(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1024 * 1024, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  for (std::size_t written = 0; written < size; written += std::min(block.size(), size - written)) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

struct ProxyRun {
  std::unique_ptr<ChildProcess> process;
  std::uint16_t port = 0;
  fs::path folder;
};

std::optional<ProxyRun> startProxy(const fs::path& root, std::string_view name, std::string_view action) {
  ProxyRun run;
  run.port = unusedLoopbackPort();
  run.folder = root / ("capture-" + std::string(name));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  run.process = std::make_unique<ChildProcess>(std::vector<std::string>{self, "serve", "--port", std::to_string(run.port), "--dir",
                                                                        run.folder.string(), "--default-action", std::string(action)},
                                               true);
  const auto line = run.process->readLine(std::chrono::seconds(10));
  if (!line || line->rfind("listening on", 0) != 0) {
    std::fprintf(stderr, "the proxy (action %s) did not start\n", std::string(action).c_str());
    return std::nullopt;
  }
  return run;
}

std::optional<std::uint64_t> stopProxy(ProxyRun& run) {
  run.process->terminate();
  while (const auto line = run.process->readLine(std::chrono::seconds(2))) {
    constexpr std::string_view kPrefix = "dropped events: ";
    if (line->rfind(kPrefix, 0) == 0) return std::stoull(line->substr(kPrefix.size()));
  }
  return std::nullopt;
}

}  // namespace

int runLoad(int argc, char** argv) {
  double seconds = 3;
  int connections = 16;
  bool httpsOnly = false;
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--seconds") seconds = std::stod(argv[i + 1]);
    if (option == "--connections") connections = std::stoi(argv[i + 1]);
    if (option == "--only") httpsOnly = std::string_view(argv[i + 1]) == "https";
  }

  const fs::path root = fs::temp_directory_path() / ("nimbra-proxy-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "www");
  fs::create_directories(root / "nginx-temp");
  writeFile(root / "www" / "small.bin", kSmallBodyBytes);
  std::error_code ignored;
  if (httpsOnly) {
    runHttpsLoad(root, connections, seconds);
    fs::remove_all(root, ignored);
    return 0;
  }
  writeFile(root / "www" / "large.bin", kLargeBodyBytes);

  const std::uint16_t originPort = unusedLoopbackPort();
  const std::string configuration = writeNginxConfiguration(root.string(), "nginx", originPort);
  ChildProcess origin({nginxProgram(), "-e", (root / "nginx-error.log").string(), "-p", root.string(), "-c", configuration},
                      false);
  if (!origin.started() || !waitUntilListening(originPort, std::chrono::seconds(10))) {
    std::fprintf(stderr, "nginx did not start (needs Debian's nginx-light or nginx); see %s\n",
                 (root / "nginx-error.log").c_str());
    return 1;
  }

  std::printf("origin: nginx at 127.0.0.1:%u; %d connections at once, a new connection per request, %.1f s per run\n",
              originPort, connections, seconds);
  const double syncRate = measureSyncRate(root, 1.0);
  std::printf("disk sync rate: %.0f lines/s (one %zu-byte write + fdatasync each, in %s)\n", syncRate, kSyncProbeLineBytes,
              root.c_str());
  std::printf("capture writer: %.0f lines/s (the same lines through the writer)\n\n", measureWriterRate(root, 1.0));

  // One request per connection, as each client here says: the proxy passes its Connection line on.
  const std::string directRequest = "GET /small.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const std::string proxiedRequest = "GET http://127.0.0.1:" + std::to_string(originPort) +
                                     "/small.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

  std::vector<Row> rows;
  rows.push_back({"direct", runRequestLoad(originPort, directRequest, connections, seconds), 0, 0, {}, {}, {}});
  const double directTunnel = downloadMBps(originPort, std::nullopt);

  std::optional<Row> mitm;
  if (const auto mitmdump = findProgram("mitmdump")) {
    const std::uint16_t mitmPort = unusedLoopbackPort();
    ChildProcess process({*mitmdump, "--listen-host", "127.0.0.1", "--listen-port", std::to_string(mitmPort), "-q"}, false);
    if (waitUntilListening(mitmPort, std::chrono::seconds(20))) {
      Row row{"mitmdump", runRequestLoad(mitmPort, proxiedRequest, connections, seconds), 0, process.peakResidentKiB(), {}, {}, {}};
      mitm = row;
    }
  } else {
    std::printf("mitmdump: not installed (Debian package mitmproxy), its comparison is skipped\n\n");
  }

  std::vector<Row> tunnels;
  tunnels.push_back({"direct", {}, directTunnel, 0, {}, {}, {}});
  for (const std::string action : {"none", "metadata", "full"}) {
    auto proxy = startProxy(root, action, action);
    if (!proxy) return 1;
    const double processorBefore = proxy->process->processorSeconds();
    Row row{"proxy, action " + action, runRequestLoad(proxy->port, proxiedRequest, connections, seconds), 0, 0, {}, {}, {}};
    if (!row.load->latenciesMs.empty()) {
      row.processorMicrosecondsPerRequest =
          (proxy->process->processorSeconds() - processorBefore) * 1e6 / static_cast<double>(row.load->latenciesMs.size());
    }
    row.peakRssKiB = proxy->process->peakResidentKiB();
    row.dropped = stopProxy(*proxy);  // writes out every queued record first
    // Records the run produced (the summary line aside), per second of load.
    const std::size_t records = countLines(proxy->folder / "capture-events.jsonl");
    if (action != "none") row.recordsPerSecond = static_cast<double>(records > 0 ? records - 1 : 0) / row.load->seconds;
    rows.push_back(row);
  }
  // Separate runs, so that the records of 64 MiB (far above the disk's sync rate under "full") do
  // not mix with the request figures above.
  for (const std::string action : {"none", "full"}) {
    auto proxy = startProxy(root, "tunnel-" + action, action);
    if (!proxy) return 1;
    Row row{"tunnel via proxy, action " + action, {}, downloadMBps(originPort, proxy->port), 0, {}, {}, {}};
    row.peakRssKiB = proxy->process->peakResidentKiB();
    row.dropped = stopProxy(*proxy);
    tunnels.push_back(row);
  }
  if (mitm) rows.insert(rows.begin() + 1, *mitm);

  const double directRate = rows.front().load->requestsPerSecond();
  const double mitmRate = mitm ? mitm->load->requestsPerSecond() : 0;
  std::printf("GET of %zu bytes, new connection per request\n", kSmallBodyBytes);
  std::printf("%-24s %10s %8s %8s %9s %9s %9s %11s %9s %10s %9s %10s\n", "", "req/s", "p50 ms", "p99 ms", "vs direct",
              "vs mitm", "p99 vs d", "peak RSS", "dropped", "records/s", "failures", "proxy us/req");
  for (auto& row : rows) {
    const auto& load = *row.load;
    char rss[32] = "-", dropped[32] = "-", records[32] = "-", processor[32] = "-";
    if (row.processorMicrosecondsPerRequest) std::snprintf(processor, sizeof processor, "%.0f", *row.processorMicrosecondsPerRequest);
    if (row.peakRssKiB) std::snprintf(rss, sizeof rss, "%.1f MiB", static_cast<double>(row.peakRssKiB) / 1024);
    if (row.dropped) std::snprintf(dropped, sizeof dropped, "%llu", static_cast<unsigned long long>(*row.dropped));
    if (row.recordsPerSecond) std::snprintf(records, sizeof records, "%.0f", *row.recordsPerSecond);
    std::printf("%-24s %10.0f %8.2f %8.2f %9s %9s %9s %11s %9s %10s %9zu %10s\n", row.name.c_str(), load.requestsPerSecond(),
                load.percentileMs(0.50), load.percentileMs(0.99), ratio(load.requestsPerSecond(), directRate).c_str(),
                ratio(load.requestsPerSecond(), mitmRate).c_str(),
                ratio(load.percentileMs(0.99), rows.front().load->percentileMs(0.99)).c_str(), rss,
                dropped, records, load.failures, processor);
  }
  std::printf("\n64 MiB download, median of %d\n", kDownloadRepeats);
  std::printf("%-32s %10s %10s %11s %9s\n", "", "MB/s", "vs direct", "peak RSS", "dropped");
  for (const auto& row : tunnels) {
    char rss[32] = "-", dropped[32] = "-";
    if (row.peakRssKiB) std::snprintf(rss, sizeof rss, "%.1f MiB", static_cast<double>(row.peakRssKiB) / 1024);
    if (row.dropped) std::snprintf(dropped, sizeof dropped, "%llu", static_cast<unsigned long long>(*row.dropped));
    std::printf("%-32s %10.0f %10s %11s %9s\n", row.name.c_str(), row.downloadMBps, ratio(row.downloadMBps, directTunnel).c_str(),
                rss, dropped);
  }
  std::printf("\ntargets: action none >= 0.50x direct req/s and >= 20x mitmdump; tunnel (none) >= 0.70x direct;\n"
              "         action full drops nothing while its records/s stay under the disk sync rate (%.0f/s)\n",
              syncRate);
  runHttpsLoad(root, connections, seconds);
  origin.terminate();
  fs::remove_all(root, ignored);
  return 0;
}

}  // namespace nimbra::bench
