// Leaving clients: thousands of clients that leave the proxy at every stage of a connection, with
// most of them leaving while their upstream connect is under way, and what the proxy still holds
// afterwards. Every connect the proxy starts must end by its limit, whatever its client does
// meanwhile: a connection left behind shows as descriptors the proxy never gets back (its upstream
// socket still waiting for an answer, its client's socket ended by the peer and never closed).
//
// The proxy runs as a `serve` child (of this program, or of the build named by --serve, so that
// builds can be compared); the origin is a local nginx, and the host whose connects never finish
// is a socket in this process that listens and never accepts, its queue full.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/proxy/BenchProcess.h"
#include "tests/support/LoopbackClient.h"

namespace nimbra::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::connectLoopback;
using testing::sendAll;
using testing::waitUntilListening;

constexpr std::size_t kLargeBodyBytes = 8u * 1024 * 1024;
constexpr std::size_t kSmallBodyBytes = 1024;
// How long a client that sent its request waits before it goes, as a user closing a tab would.
constexpr auto kStayBeforeLeaving = 200ms;

// A free port on 127.0.0.1, as the system hands it out, for a child that must be told its port.
std::uint16_t freeLoopbackPort() {
  FileDescriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!probe || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// A socket on 127.0.0.1 that listens and never accepts, its queue filled by a connection of its
// own: every connect to it stays under way, its first packet unanswered, until the connecting side
// gives up.
class UnansweredListener {
 public:
  UnansweredListener() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 0) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    filler_ = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(filler_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) port_ = 0;
  }
  std::uint16_t port() const { return port_; }

 private:
  FileDescriptor listener_;
  FileDescriptor filler_;
  std::uint16_t port_ = 0;
};

// What the proxy process holds: its open descriptors (as `ls /proc/PID/fd | wc -l` counts them)
// and, among its sockets, those whose connect waits for an answer and those whose peer has ended
// while the proxy keeps them open.
struct Holdings {
  std::size_t descriptors = 0;
  std::size_t connecting = 0;  // SYN-SENT
  std::size_t peerEnded = 0;   // CLOSE-WAIT
};

Holdings holdingsOf(pid_t pid) {
  Holdings holdings;
  std::set<std::string> socketInodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* entries = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(entries)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      ++holdings.descriptors;
      char target[128] = {};
      const ssize_t length = ::readlink((folder + "/" + std::string(name)).c_str(), target, sizeof target - 1);
      const std::string_view link(target, length > 0 ? static_cast<std::size_t>(length) : 0);
      if (link.starts_with("socket:[")) socketInodes.insert(std::string(link.substr(8, link.size() - 9)));
    }
    ::closedir(entries);
  }
  constexpr int kSynSent = 0x02;
  constexpr int kCloseWait = 0x08;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    std::ifstream lines("/proc/" + std::to_string(pid) + table);
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (inode.empty() || !socketInodes.contains(inode)) continue;
      const int value = std::stoi(state, nullptr, 16);
      if (value == kSynSent) ++holdings.connecting;
      if (value == kCloseWait) ++holdings.peerEnded;
    }
  }
  return holdings;
}

std::string describe(const Holdings& holdings) {
  return std::to_string(holdings.descriptors) + " descriptors (SYN-SENT " + std::to_string(holdings.connecting) +
         ", CLOSE-WAIT " + std::to_string(holdings.peerEnded) + ")";
}

// How each client leaves; one round-robin pattern of twenty, so every run mixes them alike.
enum class Leaving {
  connectThenClose,        // a whole GET for the unanswered host, closed 0.2 s later
  tunnelThenClose,         // a CONNECT to it with its first tunnel bytes, closed 0.2 s later
  connectThenReset,        // the GET, then a reset 0.2 s later
  headUnfinished,          // half a head, closed 0.2 s later
  midBody,                 // a POST to the origin, closed after part of its body
  midAnswer,               // a GET of a large answer, closed after its first bytes
  afterPipelining,         // three GETs sent at once, closed once the first answer begins
};
constexpr std::array<Leaving, 20> kPattern = {
    Leaving::connectThenClose, Leaving::connectThenClose, Leaving::connectThenClose, Leaving::connectThenClose,
    Leaving::connectThenClose, Leaving::connectThenClose, Leaving::connectThenClose, Leaving::connectThenClose,
    Leaving::tunnelThenClose,  Leaving::tunnelThenClose,  Leaving::connectThenReset, Leaving::headUnfinished,
    Leaving::midBody,          Leaving::midBody,          Leaving::midAnswer,        Leaving::midAnswer,
    Leaving::midAnswer,        Leaving::afterPipelining,  Leaving::afterPipelining,  Leaving::afterPipelining,
};

void closeWithReset(FileDescriptor& socket) {
  const linger reset{1, 0};
  setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  socket.reset();
}

// Reads until `count` bytes have come, the peer ends, or a second passes without any.
void readSome(int fd, std::size_t count) {
  char buffer[16384];
  for (std::size_t received = 0; received < count;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 1000) != 1) return;
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - received), 0);
    if (got <= 0) return;
    received += static_cast<std::size_t>(got);
  }
}

// One client; false when it could not even reach the proxy.
bool runClient(Leaving leaving, std::uint16_t proxyPort, std::uint16_t originPort, std::uint16_t unansweredPort) {
  FileDescriptor socket = connectLoopback(proxyPort);
  if (!socket) return false;
  const int fd = socket.get();
  const std::string unanswered = "127.0.0.1:" + std::to_string(unansweredPort);
  const std::string origin = "127.0.0.1:" + std::to_string(originPort);
  switch (leaving) {
    case Leaving::connectThenClose:
    case Leaving::connectThenReset:
      sendAll(fd, "GET http://" + unanswered + "/ HTTP/1.1\r\nHost: " + unanswered + "\r\n\r\n");
      std::this_thread::sleep_for(kStayBeforeLeaving);
      if (leaving == Leaving::connectThenReset) closeWithReset(socket);
      break;
    case Leaving::tunnelThenClose:
      sendAll(fd, "CONNECT " + unanswered + " HTTP/1.1\r\nHost: " + unanswered + "\r\n\r\n\x16\x03\x01 first bytes");
      std::this_thread::sleep_for(kStayBeforeLeaving);
      break;
    case Leaving::headUnfinished:
      sendAll(fd, "GET http://" + origin + "/small.bin HTTP/1.1\r\nHost: ");
      std::this_thread::sleep_for(kStayBeforeLeaving);
      break;
    case Leaving::midBody:
      sendAll(fd, "POST http://" + origin + "/small.bin HTTP/1.1\r\nHost: " + origin + "\r\nContent-Length: 1048576\r\n\r\n" +
                      std::string(16384, 'b'));
      break;
    case Leaving::midAnswer:
      sendAll(fd, "GET http://" + origin + "/large.bin HTTP/1.1\r\nHost: " + origin + "\r\n\r\n");
      readSome(fd, 65536);
      break;
    case Leaving::afterPipelining: {
      const std::string get = "GET http://" + origin + "/small.bin HTTP/1.1\r\nHost: " + origin + "\r\n\r\n";
      sendAll(fd, get + get + get);
      readSome(fd, 1);
      break;
    }
  }
  return true;
}

struct RoundResult {
  double seconds = 0;
  std::size_t unreachable = 0;
  std::size_t peakDescriptors = 0;
};

RoundResult runRound(int clients, int atOnce, pid_t proxy, std::uint16_t proxyPort, std::uint16_t originPort,
                     std::uint16_t unansweredPort) {
  std::atomic<int> next{0};
  std::atomic<std::size_t> unreachable{0};
  std::atomic<bool> done{false};
  std::atomic<std::size_t> peak{0};
  std::thread watcher([&] {
    while (!done) {
      peak = std::max(peak.load(), holdingsOf(proxy).descriptors);
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto began = Clock::now();
  std::vector<std::thread> workers;
  for (int worker = 0; worker < atOnce; ++worker) {
    workers.emplace_back([&] {
      for (int index; (index = next++) < clients;) {
        if (!runClient(kPattern[static_cast<std::size_t>(index) % kPattern.size()], proxyPort, originPort, unansweredPort)) {
          ++unreachable;
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  RoundResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  done = true;
  watcher.join();
  result.unreachable = unreachable;
  result.peakDescriptors = peak;
  return result;
}

void writeFile(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(1024 * 1024, 'x');
  for (std::size_t written = 0; written < size; written += std::min(block.size(), size - written)) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

}  // namespace

int runLeave(int argc, char** argv) {
  int clients = 10000;
  int atOnce = 100;
  int rounds = 3;
  int settleSeconds = 15;
  int untilRestSeconds = 0;
  std::string program = fs::read_symlink("/proc/self/exe").string();
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--clients") clients = std::stoi(argv[i + 1]);
    if (option == "--at-once") atOnce = std::max(1, std::stoi(argv[i + 1]));
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--settle-seconds") settleSeconds = std::stoi(argv[i + 1]);
    if (option == "--until-rest") untilRestSeconds = std::stoi(argv[i + 1]);
    if (option == "--serve") program = argv[i + 1];
  }

  const fs::path root = fs::temp_directory_path() / ("nimbra-proxy-leave-" + std::to_string(::getpid()));
  fs::create_directories(root / "www");
  fs::create_directories(root / "nginx-temp");
  fs::create_directories(root / "capture");
  writeFile(root / "www" / "small.bin", kSmallBodyBytes);
  writeFile(root / "www" / "large.bin", kLargeBodyBytes);
  std::error_code ignored;

  const std::uint16_t originPort = freeLoopbackPort();
  const std::string configuration = writeNginxConfiguration(root.string(), "nginx", originPort);
  ChildProcess origin({nginxProgram(), "-e", (root / "nginx-error.log").string(), "-p", root.string(), "-c", configuration},
                      false);
  if (!origin.started() || !waitUntilListening(originPort, 10s)) {
    std::fprintf(stderr, "nginx did not start (needs Debian's nginx-light or nginx); see %s\n",
                 (root / "nginx-error.log").c_str());
    return 1;
  }
  UnansweredListener unanswered;
  if (unanswered.port() == 0) {
    std::fprintf(stderr, "no listener for the unanswered host\n");
    return 1;
  }
  const std::uint16_t proxyPort = freeLoopbackPort();
  ChildProcess proxy({program, "serve", "--port", std::to_string(proxyPort), "--dir", (root / "capture").string()}, true);
  const auto listening = proxy.readLine(10s);
  if (!listening || listening->rfind("listening on", 0) != 0) {
    std::fprintf(stderr, "the proxy (%s serve) did not start\n", program.c_str());
    return 1;
  }
  // At rest: listening, its serving threads and writer up, no client yet.
  std::this_thread::sleep_for(1s);
  const Holdings resting = holdingsOf(proxy.pid());

  std::printf("proxy: %s serve, pid %d, 127.0.0.1:%u; origin: nginx at 127.0.0.1:%u; unanswered host: 127.0.0.1:%u\n",
              program.c_str(), static_cast<int>(proxy.pid()), proxyPort, originPort, unanswered.port());
  std::printf("%d clients per round, %d at once; of every 20: 8 GET the unanswered host and close 0.2 s later, 2 CONNECT\n"
              "to it with tunnel bytes and close 0.2 s later, 1 GETs it and resets 0.2 s later, 1 leaves half a head,\n"
              "2 leave mid-body, 3 mid-answer (8 MiB), 3 after three pipelined GETs\n",
              clients, atOnce);
  std::printf("at rest: %s\n", describe(resting).c_str());

  int leftBehind = 0;
  for (int round = 1; round <= rounds; ++round) {
    const RoundResult result = runRound(clients, atOnce, proxy.pid(), proxyPort, originPort, unanswered.port());
    std::this_thread::sleep_for(std::chrono::seconds(settleSeconds));
    Holdings after = holdingsOf(proxy.pid());
    const bool atRest = after.descriptors <= resting.descriptors;
    std::printf("round %d: %d clients in %.1f s (%zu could not connect), peak %zu descriptors; %d s after the last: %s%s\n",
                round, clients, result.seconds, result.unreachable, result.peakDescriptors, settleSeconds,
                describe(after).c_str(), atRest ? ", back at rest" : ", NOT at rest");
    std::fflush(stdout);
    if (atRest) continue;
    ++leftBehind;
    // How long what was left behind lives on.
    const auto settled = Clock::now() - std::chrono::seconds(settleSeconds);
    while (untilRestSeconds > 0 && after.descriptors > resting.descriptors &&
           Clock::now() - settled < std::chrono::seconds(untilRestSeconds)) {
      std::this_thread::sleep_for(1s);
      after = holdingsOf(proxy.pid());
    }
    if (untilRestSeconds > 0) {
      const double seconds = std::chrono::duration<double>(Clock::now() - settled).count();
      std::printf("         %s %.0f s after the last client: %s\n",
                  after.descriptors <= resting.descriptors ? "back at rest" : "still not at rest", seconds,
                  describe(after).c_str());
      std::fflush(stdout);
    }
  }
  proxy.terminate();
  origin.terminate();
  fs::remove_all(root, ignored);
  std::printf("%s\n", leftBehind == 0 ? "every round back at rest" : "connections left behind");
  return 0;
}

}  // namespace nimbra::bench
