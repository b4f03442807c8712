// Main-thread processor time of the capture dashboard, against a baseline measured in the same
// run.
//
//   nimbra-bench-dashboard [--seconds N] [--rate REQUESTS_PER_SECOND]
//
// The real model, engine and reader run in this process with settings, captures and the desktop
// proxy settings of their own (a temporary home, GSettings in memory); the local proxy listens on
// a free loopback port and forwards to a small origin of the bench. Four phases of N seconds
// (default 10), each timed on the main thread (where the model and the page run):
//   off, page shown        capture stopped, the dashboard on screen: its processor time and
//                          the timers and animations running under it (target: none)
//   capturing, no page     RATE requests a second (default 1,000) through the proxy, the model
//                          alone (baseline)
//   capturing, page shown  the same load with the dashboard on screen (offscreen platform, so
//                          every frame is really painted)
//   capturing, reduced     the same with reduced motion (no indicator frames, no transitions)
// Each phase counts the processor time of the main thread (where the model and the page run)
// and of the thread pools' threads, which also carry the raster engine's split fills: a frame
// whose fills run there costs the process as much as one painted on the main thread. The
// proxy's own threads are left out (the same in every phase). The dashboard's share is the
// shown phase less the baseline, as a share of one core. Target: under 5 % while capturing.
// Each shown phase also lists the paint events per second it caused, by widget class, with the
// area they covered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractAnimation>
#include <QApplication>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>

#include "app/CaptureFileReader.h"
#include "app/NimbraAppModel.h"
#include "app/QtMainThreadExecutor.h"
#include "app/TunnelManagerCaptureTunnel.h"
#include "bench/support/SilentPageHost.h"
#include "engine/TunnelLocalProxyServer.h"
#include "engine/TunnelManager.h"
#include "platform/FileDescriptor.h"
#include "platform/UserDefaults.h"
#include "tests/support/LoopbackClient.h"
#include "ui/dashboard/CaptureDashboardView.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraMotionTimer.h"
#include "ui/kit/NimbraPageContext.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nimbra::FileDescriptor;
using nimbra::testing::sendAll;

constexpr double kTargetShare = 0.05;

std::string readFirstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Processor time of the main thread and of every thread-pool thread ("Thread (pooled)": the
// application's pool and the GUI's fill pool), from the scheduler's per-thread run time.
double counterSeconds() {
  const auto self = std::to_string(::getpid());
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const auto name = readFirstLine(task.path() / "comm");
    if (task.path().filename() != self && name != "Thread (pooled)") continue;
    total += std::atof(readFirstLine(task.path() / "schedstat").c_str()) / 1e9;
  }
  return total;
}

// Paint events per widget class and the pixels they covered, while it lives.
class PaintCounter : public QObject {
 public:
  PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  void print(double seconds) const {
    for (const auto& [name, count] : counts_)
      std::printf("      %-34s %7.1f paints/s  %9.0f pixels/s\n", name.c_str(), count.events / seconds,
                  count.pixels / seconds);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto& count = counts_[watched->metaObject()->className()];
      ++count.events;
      for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
        count.pixels += static_cast<double>(rect.width()) * rect.height();
    }
    return false;
  }

 private:
  struct Count {
    double events = 0;
    double pixels = 0;
  };
  std::map<std::string, Count> counts_;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// An origin that answers every request with a short page and closes the connection.
class Origin {
 public:
  Origin() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int yes = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    auto address = loopback(0);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_.get(), 512);
    socklen_t length = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 4; ++i) workers_.emplace_back([this] { serve(); });
  }
  ~Origin() {
    stop_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    for (auto& worker : workers_) worker.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    static const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 512\r\nConnection: close\r\n\r\n" +
        std::string(512, 'x');
    while (!stop_) {
      FileDescriptor client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::recv(client.get(), buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      sendAll(client.get(), reply);
    }
  }

  FileDescriptor listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

// Sends `rate` requests a second through the proxy, each on a connection of its own, from four
// threads, until stopped.
class Load {
 public:
  Load(std::uint16_t proxyPort, std::uint16_t originPort, int rate) {
    const std::string request = "GET http://127.0.0.1:" + std::to_string(originPort) +
                                "/page HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(originPort) +
                                "\r\nUser-Agent: bench\r\nConnection: close\r\n\r\n";
    constexpr int kThreads = 4;
    for (int t = 0; t < kThreads; ++t) {
      workers_.emplace_back([this, request, proxyPort, perThread = std::max(1, rate / kThreads)] {
        const auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perThread));
        auto next = Clock::now();
        while (!stop_) {
          if (exchange(proxyPort, request)) ++completed_;
          else ++failed_;
          next += gap;
          std::this_thread::sleep_until(next);
        }
      });
    }
  }
  ~Load() { stop(); }
  void stop() {
    stop_ = true;
    for (auto& worker : workers_)
      if (worker.joinable()) worker.join();
  }
  std::size_t completed() const { return completed_; }
  std::size_t failed() const { return failed_; }

 private:
  static bool exchange(std::uint16_t proxyPort, const std::string& request) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = loopback(proxyPort);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    if (!sendAll(socket.get(), request)) return false;
    char buffer[4096];
    std::size_t total = 0;
    for (;;) {
      const auto got = ::recv(socket.get(), buffer, sizeof buffer, 0);
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
    return total > 0 && std::strncmp(buffer, "HTTP/1.1 200", 12) == 0;
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> completed_{0};
  std::atomic<std::size_t> failed_{0};
  std::vector<std::thread> workers_;
};

// Runs the event loop for `seconds` and returns the main thread's processor time meanwhile.
double runFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(seconds * 1000)), &loop, &QEventLoop::quit);
  const double start = counterSeconds();
  loop.exec();
  return counterSeconds() - start;
}

// Timers and animations running under the page.
std::pair<int, int> runningUnder(const QObject& page) {
  int timers = 0;
  int animations = 0;
  for (const auto* timer : page.findChildren<QTimer*>())
    if (timer->isActive()) ++timers;
  for (const auto* timer : page.findChildren<nimbra::NimbraMotionTimer*>())
    if (timer->isRunning()) ++timers;
  for (const auto* animation : page.findChildren<QAbstractAnimation*>())
    if (animation->state() == QAbstractAnimation::Running) ++animations;
  return {timers, animations};
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int rate = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoi(argv[i + 1]);
  }

  // Never the user's settings, captures or desktop proxy.
  char folderTemplate[] = "/tmp/nimbra-bench-dashboard-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(folderTemplate);
  for (const char* name : {"config", "data", "cache", "runtime"}) std::filesystem::create_directories(root / name);
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication application(argc, argv);
  nimbra::NimbraAppearance::instance().install();

  Origin origin;
  const auto port = nimbra::testing::unusedLoopbackPort();
  nimbra::UserDefaults::standard().set(nimbra::TunnelManager::kPortKey, std::int64_t{port});

  auto mainThread = std::make_shared<nimbra::QtMainThreadExecutor>();
  nimbra::TunnelManager manager(mainThread, std::make_unique<nimbra::TunnelLocalProxyServer>());
  auto scheduler = std::make_shared<nimbra::QtScheduler>();
  nimbra::NimbraAppModel::Dependencies dependencies;
  dependencies.mainThread = mainThread;
  dependencies.scheduler = scheduler;
  dependencies.tunnel = std::make_shared<nimbra::TunnelManagerCaptureTunnel>(manager);
  dependencies.reader = std::make_shared<nimbra::EventReaderCaptureFileReader>(*mainThread);
  dependencies.statisticsFile = root / "statistics.json";
  auto model = std::make_unique<nimbra::NimbraAppModel>(std::move(dependencies));
  model->start();
  using Status = nimbra::TunnelManager::Status;
  if (!waitFor([&] { return model->status() == Status::disconnected; }, 5s)) {
    std::fprintf(stderr, "the model did not settle\n");
    return 1;
  }

  nimbra::bench::SilentPageHost host;
  auto makePage = [&] {
    auto page = std::make_unique<nimbra::CaptureDashboardView>(nimbra::NimbraPageContext{*model, host, *scheduler}, nullptr);
    page->resize(960, 722);
    page->show();
    return page;
  };

  std::printf("dashboard processor time, main and pool threads, %.0f s per phase, %d requests/s through the proxy\n", seconds,
              rate);

  // Capture off, the page on screen.
  auto page = makePage();
  runFor(1.0);  // the first paint and layout
  const double offSeconds = runFor(seconds);
  const auto [offTimers, offAnimations] = runningUnder(*page);
  std::printf("  %-26s %6.2f %% of one core   timers running %d, animations running %d (target: none)\n",
              "off, page shown", 100 * offSeconds / seconds, offTimers, offAnimations);
  page.reset();

  model->toggleCapture();
  if (!waitFor([&] { return model->status() == Status::connected; }, 10s)) {
    std::fprintf(stderr, "capture did not start: %s\n", model->alertMessage().value_or("no message").toStdString().c_str());
    return 1;
  }
  Load load(port, origin.port(), rate);
  runFor(2.0);  // the load and the reader get going

  const std::size_t before = load.completed();
  const double baselineSeconds = runFor(seconds);
  const double achieved = static_cast<double>(load.completed() - before) / seconds;
  std::printf("  %-26s %6.2f %% of one core   (%.0f requests/s completed)\n", "capturing, no page",
              100 * baselineSeconds / seconds, achieved);

  page = makePage();
  runFor(1.0);
  std::optional<PaintCounter> paints(std::in_place);
  const double shownSeconds = runFor(seconds);
  const auto [onTimers, onAnimations] = runningUnder(*page);
  std::printf("  %-26s %6.2f %% of one core   timers running %d, animations running %d\n", "capturing, page shown",
              100 * shownSeconds / seconds, onTimers, onAnimations);
  paints->print(seconds);
  paints.reset();

  nimbra::NimbraAppearance::instance().setReduceMotion(true);
  runFor(1.0);
  const double reducedSeconds = runFor(seconds);
  std::printf("  %-26s %6.2f %% of one core\n", "capturing, reduced motion", 100 * reducedSeconds / seconds);
  nimbra::NimbraAppearance::instance().setReduceMotion(false);

  const double share = (shownSeconds - baselineSeconds) / seconds;
  std::printf("dashboard share while capturing: %.2f %% of one core (shown / baseline %.2fx); target < %.0f %%: %s\n",
              100 * share, baselineSeconds > 0 ? shownSeconds / baselineSeconds : 0.0, 100 * kTargetShare,
              share < kTargetShare ? "met" : "NOT met");
  std::printf("capture off: %s\n", offTimers == 0 && offAnimations == 0 ? "no timer running (met)" : "timers running (NOT met)");
  std::printf("requests failed: %zu, sessions listed: %zu, events counted: %lld\n", load.failed(), model->sessions().size(),
              static_cast<long long>(model->retainedCaptureStatistics().eventCount));

  load.stop();
  page.reset();
  model->toggleCapture();
  waitFor([&] { return model->status() == Status::disconnected; }, 10s);
  model.reset();
  std::filesystem::remove_all(root);
  return 0;
}
