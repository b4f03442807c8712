// The model's refresh of the capture file, in three parts.
//
//   nimbra-bench-refresh [--seconds N] [--rate EVENTS_PER_SECOND] [--live-seconds N] [--live-mb-per-second N]
//                        [--folder DIR]
//
// Start-up: a capture file of 64 MiB (1,000 connections, each a request and a response of full
// payload) is there when the model starts; the real model, reader and sessions page run on the
// Qt event loop (offscreen) until the page lists all 1,000 sessions. Prints the time from the
// model's start to the full list, the processor time spent meanwhile, and the longest time one
// event kept the main thread busy during the catch-up (with the main thread's processor time in
// it), against the reader alone reading the same file pass after pass in the same run.
// Targets: listed within 2 s, no main-thread stretch over 16 ms.
//
// Live: then another thread appends traffic as downloads bring it (new connections, eight at a
// time, each a request and 27 response chunks of 16 KiB) to the file at N MB/s (default 20) for
// N seconds (default 30) and, as a baseline, at 1 MB/s (what one pass a second always kept up
// with) for a third of that. Every 50 ms it notes how far the newest event of the listed sessions, and the newest
// event in the counted statistics (the status bar and the dashboard), are behind the newest line
// written; it prints their p99 and largest, the longest main-thread stretch, and how long after
// the last write the list and the counts show it. Target: the pages stay within 2 s of the file.
//
// Ticks: a capture file with 1,000 connections is written first, so every session list the
// reader hands over holds 1,000 sessions. Then the real model and reader refresh once a second
// (the clock is the model's own scheduler, moved each real second) in two phases of N seconds
// (default 30):
//   idle      nothing is appended (baseline)
//   loaded    another thread appends RATE events per second (default 10,000) to the file
// For each phase it prints p50 and p99 of the main-thread time per tick (the tick itself plus
// handling its read result), and of the ticks that published a session list, with the loaded
// phase's ratio to the idle one and to a plain copy of the 1,000-session list (the least any
// publication costs). The target is a p99 under 8 ms per tick.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "app/NimbraAppModel.h"
#include "app/QtMainThreadExecutor.h"
#include "bench/support/BenchRatio.h"
#include "bench/support/CaptureFileAppender.h"
#include "bench/support/IdleCaptureTunnel.h"
#include "bench/support/Percentiles.h"
#include "bench/support/SilentPageHost.h"
#include "engine/CaptureLine.h"
#include "engine/TunnelManager.h"
#include "platform/FileDescriptor.h"
#include "platform/ManualExecutor.h"
#include "records/CaptureEventReader.h"
#include "ui/sessions/SessionListModel.h"
#include "ui/sessions/SessionListPanel.h"
#include "ui/sessions/SessionsView.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace nimbra::bench;  // the shared set-up and timing helpers

constexpr std::size_t kConnections = 1'000;
constexpr double kTargetP99Milliseconds = 8.0;

std::shared_ptr<const nimbra::CaptureConnectionInfo> connectionOf(std::size_t i) {
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zX", i);
  auto info = std::make_shared<nimbra::CaptureConnectionInfo>();
  info->connectionID = id;
  info->remoteHost = "host" + std::to_string(i) + ".example";
  info->remotePort = 443;
  return info;
}

std::vector<std::shared_ptr<const nimbra::CaptureConnectionInfo>> makeConnections() {
  std::vector<std::shared_ptr<const nimbra::CaptureConnectionInfo>> connections;
  for (std::size_t i = 0; i < kConnections; ++i) connections.push_back(connectionOf(i));
  return connections;
}

// Event `n` of a connection: outbound when `n` is even, with `payloadBytes` of full payload.
std::string eventLine(const std::shared_ptr<const nimbra::CaptureConnectionInfo>& connection, std::size_t n,
                      std::size_t payloadBytes = 200) {
  nimbra::CaptureEventRecord event;
  event.timestamp = nimbra::captureTimestampNow();
  event.connection = connection;
  event.direction = n % 2 == 0 ? nimbra::CaptureDirection::outbound : nimbra::CaptureDirection::inbound;
  event.captureType = nimbra::CaptureType::transport;
  event.keptPayload = std::string(payloadBytes, static_cast<char>('a' + n % 26));
  event.length = event.keptPayload.size();
  return *nimbra::encodeCaptureEventLine(event);
}

struct PhaseResult {
  Percentiles tick;
  Percentiles publish;
  std::size_t sessions = 0;
};

// Runs the model's refresh once a real second for `seconds` and times what runs on the main
// thread: the tick, and the handling of its result when it comes back.
PhaseResult measure(nimbra::NimbraAppModel& model, nimbra::ManualScheduler& scheduler, nimbra::ManualExecutor& mainThread,
                    int seconds) {
  PhaseResult result;
  std::vector<double> ticks;
  std::vector<double> publishes;
  int published = 0;
  const auto connection = QObject::connect(&model, &nimbra::NimbraAppModel::sessionsChanged, [&] { ++published; });
  auto nextSecond = Clock::now();
  for (int i = 0; i < seconds; ++i) {
    nextSecond += 1s;
    double mainThreadMilliseconds = 0;
    const auto tickStart = Clock::now();
    scheduler.advance(1000ms);
    mainThreadMilliseconds += millisecondsSince(tickStart);

    // The read result (and the size query's) come back while the main thread would be idle.
    const int publishedBefore = published;
    while (Clock::now() < nextSecond) {
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(nextSecond - Clock::now());
      if (mainThread.pendingCount() == 0) {
        if (remaining <= 0ms) break;
        // Wait for work without running it, so only the model's own handling is timed.
        const auto waitUntil = Clock::now() + std::min<std::chrono::milliseconds>(remaining, 2ms);
        while (mainThread.pendingCount() == 0 && Clock::now() < waitUntil) std::this_thread::sleep_for(200us);
        continue;
      }
      const auto handleStart = Clock::now();
      mainThread.runPending();
      mainThreadMilliseconds += millisecondsSince(handleStart);
    }
    ticks.push_back(mainThreadMilliseconds);
    if (published > publishedBefore) publishes.push_back(mainThreadMilliseconds);
  }
  QObject::disconnect(connection);
  result.tick = percentiles(ticks);
  result.publish = percentiles(publishes);
  result.sessions = model.sessions().size();
  return result;
}

// The cheapest possible publication: copying the listed sessions once.
Percentiles listCopyBaseline(const nimbra::NimbraAppModel& model) {
  std::vector<double> copies;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    std::vector<nimbra::CaptureSession> copy = model.sessions();
    copies.push_back(millisecondsSince(start));
    if (copy.empty()) break;
  }
  return percentiles(std::move(copies));
}

void printPhase(const char* name, const PhaseResult& phase, const PhaseResult* baseline) {
  std::printf("%-7s ticks %3zu  p50 %7.3f ms  p99 %7.3f ms", name, phase.tick.count, phase.tick.p50, phase.tick.p99);
  if (baseline && baseline->tick.p99 > 0) {
    std::printf("  (p50 %.2fx, p99 %.2fx idle)", phase.tick.p50 / baseline->tick.p50, phase.tick.p99 / baseline->tick.p99);
  }
  std::printf("\n        with a session list %3zu  p50 %7.3f ms  p99 %7.3f ms", phase.publish.count, phase.publish.p50,
              phase.publish.p99);
  if (baseline && baseline->publish.p99 > 0) {
    std::printf("  (p50 %.2fx, p99 %.2fx idle)", phase.publish.p50 / baseline->publish.p50,
                phase.publish.p99 / baseline->publish.p99);
  }
  std::printf("\n        sessions listed %zu\n", phase.sessions);
}

// --- Start-up and live ---

constexpr std::size_t kStartUpFileBytes = 64u * 1024 * 1024;
constexpr double kStartUpTargetSeconds = 2.0;
constexpr double kBusyTargetMilliseconds = 16.0;
constexpr double kLiveTargetSeconds = 2.0;
// Live traffic as downloads bring it: new connections, eight at a time, each a request and 27
// response chunks of 16 KiB (about 450 KB of lines, 44 connections a second at 20 MB/s). The
// baseline's chunks are smaller, so that its 1 MB/s is a whole number of lines every 10 ms.
constexpr std::size_t kLiveChunkBytes = 16'384;
constexpr std::size_t kBaselineChunkBytes = 7'200;
constexpr std::size_t kLiveChunksPerConnection = 28;
constexpr std::size_t kLiveParallelConnections = 8;

double cpuMilliseconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
double threadCpuMilliseconds() { return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID); }
double processCpuMilliseconds() { return cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID); }

// Processor time of this process's threads named `name` (from /proc), in milliseconds.
double namedThreadsCpuMilliseconds(const std::string& name) {
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the parenthesised name: state is the 3rd, utime and stime the 14th and 15th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
      if (i >= 14) ticks += std::stod(field);
    }
    total += ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return total;
}

// Times every event the main thread handles at the top level (nested ones count towards the
// event that started them) while watching.
class WatchedApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0 || !watching_) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    // Read before the event: a receiver may delete itself while handling it.
    const char* receiverClass = receiver->metaObject()->className();
    const QEvent::Type type = event->type();
    const auto start = Clock::now();
    const double cpuStart = threadCpuMilliseconds();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    const double milliseconds = millisecondsSince(start);
    if (milliseconds > longest) {
      longest = milliseconds;
      longestCpu = threadCpuMilliseconds() - cpuStart;
      longestWhat = std::string(receiverClass) + ", event type " + std::to_string(static_cast<int>(type));
    }
    if (milliseconds > kBusyTargetMilliseconds) ++overTarget;
    ++events;
    return handled;
  }

  void watch() {
    longest = longestCpu = 0;
    longestWhat.clear();
    overTarget = events = 0;
    watching_ = true;
  }
  void stopWatching() { watching_ = false; }

  double longest = 0;
  double longestCpu = 0;  // of those, the main thread ran this long (the rest it waited for a processor)
  std::string longestWhat;  // its receiver's class and the event's type
  std::size_t overTarget = 0;
  std::size_t events = 0;

 private:
  int depth_ = 0;
  bool watching_ = false;
};

// Runs the event loop until `done()` or the limit. It sleeps while there is nothing to do (a
// timer wakes it every 5 ms to look), so the main thread's processor time is the events' own.
void spinEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  QTimer wake;
  wake.start(5);
  while (!done() && Clock::now() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// 1,000 connections with a request of 12,000 and a response of about 37,800 payload bytes each:
// 64 MiB of lines once Base64-encoded.
std::uintmax_t writeStartUpFile(const std::filesystem::path& file) {
  nimbra::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const std::size_t perSession = kStartUpFileBytes / kConnections;
  for (const auto& connection : makeConnections()) {
    const std::string request = eventLine(connection, 0, 12'000);
    // The response fills the session's share; its line costs 4/3 of its payload and ~300 bytes.
    const std::size_t responseBytes = (perSession - request.size() - 300) / 4 * 3;
    nimbra::bench::appendAll(fd.get(), request + eventLine(connection, 1, responseBytes));
  }
  std::error_code error;
  return std::filesystem::file_size(file, error);
}

struct ReaderAlone {
  double milliseconds = 0;
  double cpuMilliseconds = 0;
  std::size_t passes = 0;
};

// The floor: the reader alone, one pass after the other on its own queue, then the list.
ReaderAlone readAlone(const std::filesystem::path& file) {
  nimbra::ManualExecutor mainThread;
  nimbra::CaptureEventReader reader(mainThread);
  ReaderAlone result;
  const auto start = Clock::now();
  const double cpuStart = processCpuMilliseconds();
  for (bool more = true; more;) {
    std::optional<nimbra::CaptureEventReadResult> pass;
    reader.scheduleReadIfIdle({file, false, 0, 0, false}, [&](nimbra::CaptureEventReadResult r) { pass = std::move(r); });
    mainThread.runUntil([&] { return pass.has_value(); }, 60s);
    more = pass && pass->moreToRead;
    ++result.passes;
  }
  std::optional<nimbra::CaptureEventReadResult> listed;
  reader.scheduleReadIfIdle({file, true, 0, 0, false}, [&](nimbra::CaptureEventReadResult r) { listed = std::move(r); });
  mainThread.runUntil([&] { return listed.has_value(); }, 60s);
  result.milliseconds = millisecondsSince(start);
  result.cpuMilliseconds = processCpuMilliseconds() - cpuStart;
  return result;
}

// A model started over the 64 MiB file, with the sessions page when `withPage`.
struct StartedModel {
  std::shared_ptr<nimbra::QtScheduler> scheduler = std::make_shared<nimbra::QtScheduler>();
  std::unique_ptr<nimbra::NimbraAppModel> model;
  nimbra::bench::SilentPageHost host;
  std::unique_ptr<nimbra::SessionsView> view;
  // The page's own share of each list: its handlers run between the model's announcement and
  // the last handler, connected after the page's.
  Clock::time_point publication;
  double pageShare = 0;  // the largest since it was last set to 0
};

double newestListed(const nimbra::NimbraAppModel& model) {
  return model.sessions().empty() ? 0 : nimbra::timeIntervalSince1970(model.sessions().front().lastActivity);
}

// How far behind the file the pages are: the time between the newest line written and the newest
// event the list shows, and the newest event the counts include, in seconds (0 once they show it).
// Before they show anything written since `firstWritten`, they are as far behind as that line.
struct Staleness {
  double list = 0;
  double counts = 0;
};

Staleness stalenessBehind(const nimbra::NimbraAppModel& model, double firstWritten, double newestWritten) {
  Staleness staleness;
  staleness.list = newestWritten - std::clamp(newestListed(model), firstWritten, newestWritten);
  staleness.counts =
      newestWritten - std::clamp(model.retainedCaptureStatistics().lastEventTimestamp, firstWritten, newestWritten);
  return staleness;
}

struct LiveResult {
  Percentiles list;
  Percentiles counts;
  double mbPerSecond = 0;
  double longest = 0;
  double longestCpu = 0;
  std::string longestWhat;
  std::size_t overTarget = 0;
  double pageShare = 0;  // the most the sessions page's own handling of one list took
  double readerCpuMilliseconds = 0;
  double megabytesAppended = 0;
  double listCaughtUp = -1;    // seconds after the last write until the list showed it
  double countsCaughtUp = -1;  // the same for the counts
  // The status bar's count and the list's once caught up (the list holds the newest 1,000).
  std::size_t statusBarCount = 0;
  std::size_t listCount = 0;
};

// Appends live traffic whose connections are numbered from `firstConnection` on.
LiveResult measureLive(WatchedApplication& app, StartedModel& started, const std::filesystem::path& file,
                       std::size_t firstConnection, std::size_t chunkBytes, double megabytesPerSecond, int seconds) {
  auto& model = *started.model;
  started.pageShare = 0;
  const auto sample = eventLine(connectionOf(0), 0, chunkBytes);
  const auto rate = static_cast<std::size_t>(megabytesPerSecond * 1e6 / static_cast<double>(sample.size()));
  // A line's timestamp is taken while it is made, so the time before making it is at most its own.
  std::atomic<double> firstWritten{0};
  std::atomic<double> lastWritten{0};
  const auto line = [&](std::size_t n) {
    const double made = nimbra::captureTimestampNow();
    if (n == 0) firstWritten = made;
    const std::size_t group = n / (kLiveChunksPerConnection * kLiveParallelConnections);
    const std::size_t chunk = n / kLiveParallelConnections % kLiveChunksPerConnection;
    auto text = eventLine(connectionOf(firstConnection + group * kLiveParallelConnections + n % kLiveParallelConnections),
                          chunk == 0 ? 0 : 1, chunkBytes);
    lastWritten = made;
    return text;
  };
  std::error_code error;
  const auto sizeBefore = std::filesystem::file_size(file, error);

  std::vector<double> list;
  std::vector<double> counts;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (lastWritten.load() == 0) return;
    const auto staleness = stalenessBehind(model, firstWritten.load(), lastWritten.load());
    list.push_back(staleness.list);
    counts.push_back(staleness.counts);
  });
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> appended{0};
  const double readerCpuStart = namedThreadsCpuMilliseconds("event-reader");
  app.watch();
  sampler.start(50);
  std::thread writer(nimbra::bench::appendLinesAtRate, file, rate, std::cref(stop), std::ref(appended), line);
  const auto writing = Clock::now();
  spinEventLoopUntil([] { return false; }, std::chrono::seconds(seconds));
  stop = true;
  writer.join();
  const double writingSeconds = millisecondsSince(writing) / 1000;
  sampler.stop();

  LiveResult result;
  const double last = lastWritten.load();
  const auto stopped = Clock::now();
  spinEventLoopUntil([&] { return newestListed(model) >= last; }, 10s);
  result.listCaughtUp = millisecondsSince(stopped) / 1000;
  spinEventLoopUntil([&] { return model.retainedCaptureStatistics().lastEventTimestamp >= last; }, 10s);
  result.countsCaughtUp = millisecondsSince(stopped) / 1000;
  app.stopWatching();
  result.readerCpuMilliseconds = namedThreadsCpuMilliseconds("event-reader") - readerCpuStart;
  result.statusBarCount = model.retainedCaptureStatistics().connectionIDs.size();
  result.listCount = model.sessions().size();
  result.list = percentiles(list);
  result.counts = percentiles(counts);
  result.megabytesAppended = static_cast<double>(std::filesystem::file_size(file, error) - sizeBefore) / 1e6;
  result.mbPerSecond = result.megabytesAppended / writingSeconds;
  result.longest = app.longest;
  result.longestCpu = app.longestCpu;
  result.longestWhat = app.longestWhat;
  result.pageShare = started.pageShare;
  result.overTarget = app.overTarget;
  return result;
}

void printLive(const char* name, const LiveResult& live, const LiveResult* baseline) {
  std::printf("%-9s %5.1f MB/s appended  list behind p99 %5.2f s, max %5.2f s  counts behind p99 %5.2f s, max %5.2f s",
              name, live.mbPerSecond, live.list.p99, live.list.max, live.counts.p99, live.counts.max);
  if (baseline) std::printf("  (max %s, %s of the baseline)", ratio(live.list.max, baseline->list.max).c_str(),
                            ratio(live.counts.max, baseline->counts.max).c_str());
  std::printf("\n          after the last write: listed in %.2f s, counted in %.2f s; the status bar counts %zu connections, "
              "the list shows %zu\n",
              live.listCaughtUp, live.countsCaughtUp, live.statusBarCount, live.listCount);
  std::printf("          the reader's thread ran %.0f ms on a processor for %.0f MB (%.0f MB per processor second)\n",
              live.readerCpuMilliseconds, live.megabytesAppended,
              live.readerCpuMilliseconds > 0 ? live.megabytesAppended / live.readerCpuMilliseconds * 1000 : 0.0);
  std::printf("          longest main-thread stretch %.2f ms (%.2f ms on a processor; %s), over %.0f ms: %zu; the page's own "
              "handling of a list took at most %.2f ms\n",
              live.longest, live.longestCpu, live.longestWhat.c_str(), kBusyTargetMilliseconds, live.overTarget,
              live.pageShare);
}


std::unique_ptr<StartedModel> startUp(WatchedApplication& app, const std::filesystem::path& folder, bool withPage,
                                      const ReaderAlone& alone) {
  auto started = std::make_unique<StartedModel>();
  started->model = std::make_unique<nimbra::NimbraAppModel>(nimbra::bench::idleCaptureDependencies(
      folder, std::make_shared<nimbra::QtMainThreadExecutor>(), started->scheduler));
  auto& model = *started->model;
  auto* state = started.get();
  QObject::connect(&model, &nimbra::NimbraAppModel::sessionsChanged, [state] { state->publication = Clock::now(); });
  if (withPage) {
    started->view = std::make_unique<nimbra::SessionsView>(
        nimbra::NimbraPageContext{model, started->host, *started->scheduler}, nullptr);
    started->view->resize(1500, 960);
    started->view->show();
  }
  QObject::connect(&model, &nimbra::NimbraAppModel::sessionsChanged,
                   [state] { state->pageShare = std::max(state->pageShare, millisecondsSince(state->publication)); });
  spinEventLoopUntil([] { return false; }, 500ms);

  auto* view = started->view.get();
  const auto listed = [&] {
    return view ? view->listPanel()->listModel()->rowCount() == static_cast<int>(kConnections)
                : model.sessions().size() == kConnections;
  };
  app.watch();
  const auto start = Clock::now();
  const double cpuStart = processCpuMilliseconds();
  const double mainCpuStart = threadCpuMilliseconds();
  model.start();
  spinEventLoopUntil(listed, 120s);
  const double listedAfter = millisecondsSince(start);
  const double cpu = processCpuMilliseconds() - cpuStart;
  const double mainCpu = threadCpuMilliseconds() - mainCpuStart;
  app.stopWatching();
  std::printf("start-up, %s:\n", withPage ? "the model and the sessions page" : "the model alone");
  std::printf("  listed %s after the model's start in %.0f ms (%.0f ms on a processor, %.0f ms of it the main thread's)  "
              "(%s the reader alone)\n",
              listed() ? "in full" : "NOT in full", listedAfter, cpu, mainCpu, ratio(listedAfter, alone.milliseconds).c_str());
  std::printf("  longest main-thread stretch %.2f ms (%.2f ms on a processor; %s), over %.0f ms: %zu of %zu events",
              app.longest, app.longestCpu, app.longestWhat.c_str(), kBusyTargetMilliseconds, app.overTarget, app.events);
  if (withPage) std::printf("; the page's own handling of a list took at most %.2f ms", started->pageShare);
  std::printf("\n  target listed within %.0f s: %s; main thread never over %.0f ms: %s\n", kStartUpTargetSeconds,
              listed() && listedAfter <= kStartUpTargetSeconds * 1000 ? "met" : "NOT met", kBusyTargetMilliseconds,
              app.longest <= kBusyTargetMilliseconds ? "met" : "NOT met");
  return started;
}

int runStartUpAndLive(WatchedApplication& app, const std::filesystem::path& folder, int liveSeconds,
                      double liveMegabytesPerSecond) {
  std::filesystem::create_directories(folder);
  const auto file = folder / nimbra::TunnelManager::kCaptureFileName;
  const auto fileBytes = writeStartUpFile(file);
  const auto alone = readAlone(file);
  std::printf("start-up: %.1f MiB, %zu connections; the reader alone reads it in %zu passes in %.0f ms (%.0f ms on a "
              "processor)\n",
              static_cast<double>(fileBytes) / 1048576.0, kConnections, alone.passes, alone.milliseconds,
              alone.cpuMilliseconds);
  startUp(app, folder, false, alone).reset();
  // The model alone kept its statistics in the folder; the next one starts from nothing stored.
  std::filesystem::remove(folder / nimbra::NimbraAppModel::kStatisticsFileName);
  const auto started = startUp(app, folder, true, alone);

  std::printf("live: %d s at %.0f MB/s after %d s at 1 MB/s, lag sampled every 50 ms\n", liveSeconds,
              liveMegabytesPerSecond, std::max(3, liveSeconds / 3));
  const auto slow = measureLive(app, *started, file, kConnections, kBaselineChunkBytes, 1.0, std::max(3, liveSeconds / 3));
  printLive("baseline", slow, nullptr);
  const auto fast = measureLive(app, *started, file, 10 * kConnections, kLiveChunkBytes, liveMegabytesPerSecond, liveSeconds);
  printLive("live", fast, &slow);
  const bool kept = fast.list.max <= kLiveTargetSeconds && fast.counts.max <= kLiveTargetSeconds;
  std::printf("  target the pages within %.0f s of the file: %s (list %.2f s, counts %.2f s at most)\n",
              kLiveTargetSeconds, kept ? "met" : "NOT met", fast.list.max, fast.counts.max);
  std::filesystem::remove(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  std::size_t rate = 10'000;
  int liveSeconds = 30;
  double liveMegabytesPerSecond = 20;
  std::filesystem::path folder;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::max(3, std::atoi(argv[++i]));
    } else if (argument == "--rate" && i + 1 < argc) {
      rate = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (argument == "--live-seconds" && i + 1 < argc) {
      liveSeconds = std::max(3, std::atoi(argv[++i]));
    } else if (argument == "--live-mb-per-second" && i + 1 < argc) {
      liveMegabytesPerSecond = std::max(1.0, std::atof(argv[++i]));
    } else if (argument == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seconds N] [--rate EVENTS_PER_SECOND] [--live-seconds N] [--live-mb-per-second N] "
                   "[--folder DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  const bool ownFolder = folder.empty();
  if (ownFolder) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-bench-refresh-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    folder = pattern;
  }
  // The model reads and writes its settings in the standard store; keep it away from the user's.
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  WatchedApplication app(argc, argv);
  runStartUpAndLive(app, folder / "start-up", liveSeconds, liveMegabytesPerSecond);

  const auto ticksFolder = folder / "ticks";
  std::filesystem::create_directories(ticksFolder);
  const auto file = ticksFolder / nimbra::TunnelManager::kCaptureFileName;
  const auto connections = makeConnections();
  {
    nimbra::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    std::string lines;
    for (std::size_t i = 0; i < connections.size(); ++i) lines += eventLine(connections[i], i);
    nimbra::bench::appendAll(fd.get(), lines);
  }

  auto mainThread = std::make_shared<nimbra::ManualExecutor>();
  auto scheduler = std::make_shared<nimbra::ManualScheduler>();
  nimbra::NimbraAppModel model(nimbra::bench::idleCaptureDependencies(ticksFolder, mainThread, scheduler));
  model.start();
  // Catch up with the file first, so both phases start from 1,000 listed sessions.
  mainThread->runUntil([&] { return model.sessions().size() == kConnections; }, 30s);
  // The dashboard is shown: every tick also computes the elapsed time and the rates.
  mainThread->runPendingWaiting(1s);

  std::printf("refresh loop: %zu connections, %d s per phase, %zu events/s appended in the loaded phase\n",
              kConnections, seconds, rate);
  const auto idle = measure(model, *scheduler, *mainThread, seconds);
  printPhase("idle", idle, nullptr);

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> appended{0};
  std::thread writer(nimbra::bench::appendLinesAtRate, file, rate, std::cref(stop), std::ref(appended),
                     [&](std::size_t n) { return eventLine(connections[n % connections.size()], n); });
  const auto loaded = measure(model, *scheduler, *mainThread, seconds);
  stop = true;
  writer.join();
  printPhase("loaded", loaded, &idle);
  const auto copy = listCopyBaseline(model);
  std::printf("        copying the %zu-session list: p50 %.3f ms, p99 %.3f ms; publishing costs p50 %.1fx, p99 %.1fx that\n",
              model.sessions().size(), copy.p50, copy.p99, copy.p50 > 0 ? loaded.publish.p50 / copy.p50 : 0.0,
              copy.p99 > 0 ? loaded.publish.p99 / copy.p99 : 0.0);
  std::printf("        appended %zu events (%.0f/s)\n", appended.load(),
              static_cast<double>(appended.load()) / seconds);
  std::printf("target p99 < %.0f ms per tick: %s (%.3f ms)\n", kTargetP99Milliseconds,
              loaded.tick.p99 < kTargetP99Milliseconds ? "met" : "NOT met", loaded.tick.p99);

  if (ownFolder) std::filesystem::remove_all(folder);
  return 0;
}
