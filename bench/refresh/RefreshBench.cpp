// Main-thread cost of the model's once-a-second refresh with a full session list while the
// capture file grows.
//
//   nimbra-bench-refresh [--seconds N] [--rate EVENTS_PER_SECOND] [--folder DIR]
//
// A capture file with 1,000 connections is written first, so every session list the reader hands
// over holds 1,000 sessions. Then the real model and reader refresh once a second (the clock is
// the model's own scheduler, moved each real second) in two phases of N seconds (default 30):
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <fcntl.h>

#include "app/NimbraAppModel.h"
#include "bench/support/CaptureFileAppender.h"
#include "bench/support/IdleCaptureTunnel.h"
#include "bench/support/Percentiles.h"
#include "engine/CaptureLine.h"
#include "platform/FileDescriptor.h"
#include "platform/ManualExecutor.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace nimbra::bench;  // the shared set-up and timing helpers

constexpr std::size_t kConnections = 1'000;
constexpr double kTargetP99Milliseconds = 8.0;

std::vector<std::shared_ptr<const nimbra::CaptureConnectionInfo>> makeConnections() {
  std::vector<std::shared_ptr<const nimbra::CaptureConnectionInfo>> connections;
  for (std::size_t i = 0; i < kConnections; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zX", i);
    auto info = std::make_shared<nimbra::CaptureConnectionInfo>();
    info->connectionID = id;
    info->remoteHost = "host" + std::to_string(i) + ".example";
    info->remotePort = 443;
    connections.push_back(std::move(info));
  }
  return connections;
}

std::string eventLine(const std::shared_ptr<const nimbra::CaptureConnectionInfo>& connection, std::size_t n) {
  nimbra::CaptureEventRecord event;
  event.timestamp = nimbra::captureTimestampNow();
  event.connection = connection;
  event.direction = n % 2 == 0 ? nimbra::CaptureDirection::outbound : nimbra::CaptureDirection::inbound;
  event.captureType = nimbra::CaptureType::transport;
  event.keptPayload = std::string(200, static_cast<char>('a' + n % 26));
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

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  std::size_t rate = 10'000;
  std::filesystem::path folder;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::max(3, std::atoi(argv[++i]));
    } else if (argument == "--rate" && i + 1 < argc) {
      rate = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (argument == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--rate EVENTS_PER_SECOND] [--folder DIR]\n", argv[0]);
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
  const auto file = folder / nimbra::TunnelManager::kCaptureFileName;

  const auto connections = makeConnections();
  {
    nimbra::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    std::string lines;
    for (std::size_t i = 0; i < connections.size(); ++i) lines += eventLine(connections[i], i);
    nimbra::bench::appendAll(fd.get(), lines);
  }

  auto mainThread = std::make_shared<nimbra::ManualExecutor>();
  auto scheduler = std::make_shared<nimbra::ManualScheduler>();
  nimbra::NimbraAppModel model(nimbra::bench::idleCaptureDependencies(folder, mainThread, scheduler));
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
