// Main-thread time of applying the settings page's values, as the settings page's apply
// confirmation does, with the settings file on this machine's disk:
//
//   nimbra-bench-settings [Google Benchmark options]
//
//   EachKeyWrittenAtOnce   baseline: the same keys stored one by one, each with an atomic write of
//                          the whole file (write, sync, rename, sync of the folder)
//   ApplySettings          NimbraAppModel::applySettings: the values take effect, the file follows
//                          in one write on the store's writer thread
//   ApplySettingsToDisk    the same, waiting until the file holds the values (the writer's time)
//   SaveRules              NimbraAppModel::saveRules of a changed rule list: the rules page says
//                          "saved" only once the file holds them, so their one write happens on
//                          the main thread before it returns
//
// Every iteration changes every value, so each one has something to write. Prints Google
// Benchmark's table (with the slowest iteration as "max_ms"), then each figure's ratio to the
// baseline and whether the slowest apply stayed within one frame (16 ms).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/NimbraAppModel.h"
#include "bench/support/IdleCaptureTunnel.h"
#include "bench/support/Percentiles.h"
#include "engine/TunnelManager.h"
#include "localization/Localization.h"
#include "platform/ManualExecutor.h"
#include "platform/UserDefaults.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameMilliseconds = 16.0;

std::filesystem::path benchFolder;

struct Bench {
  std::shared_ptr<nimbra::ManualExecutor> mainThread = std::make_shared<nimbra::ManualExecutor>();
  std::shared_ptr<nimbra::ManualScheduler> scheduler = std::make_shared<nimbra::ManualScheduler>();
  nimbra::NimbraAppModel model{nimbra::bench::idleCaptureDependencies(benchFolder, mainThread, scheduler)};

  // A different value for every setting the page applies.
  void change(std::int64_t i) {
    model.setDefaultCaptureAction(i % 2 ? nimbra::CaptureAction::metadata : nimbra::CaptureAction::full);
    model.setEnableMITM(i % 2 == 1);
    model.setEnableMacOSProxy(i % 2 == 0);
    model.setMitmAllowlist({QStringLiteral("api%1.example").arg(i)});
    model.setMitmBypassList({QStringLiteral("bank%1.example").arg(i)});
    model.setRedactDecryptedPayloads(i % 2 == 1);
    model.setRotateCaptureFiles(i % 2 == 0);
    model.setHeaderOnlyCapture(i % 2 == 1);
    model.setJsonlLimitMB(50 + i % 100);
    model.setAppearance(i % 2 ? nimbra::AppAppearance::dark : nimbra::AppAppearance::light);
    model.setInterfaceLanguage(i % 2 ? nimbra::AppInterfaceLanguage::english : nimbra::AppInterfaceLanguage::simplifiedChinese);
    model.setMenuBarStatus(i % 2 == 0);
  }
};

// What applying did before the store took bursts: one set() per key, each writing the file.
void storeEachKey(const nimbra::NimbraAppModel& model) {
  auto& defaults = nimbra::UserDefaults::standard();
  auto list = [](const QStringList& hosts) {
    std::vector<std::string> result;
    for (const auto& host : hosts) result.push_back(host.toStdString());
    return result;
  };
  nimbra::TunnelManager::saveDefaultCaptureAction(model.defaultCaptureAction());
  defaults.set(nimbra::TunnelManager::kEnableMITMKey, model.enableMITM());
  defaults.set(nimbra::TunnelManager::kEnableDesktopProxyKey, model.enableMacOSProxy());
  defaults.set(nimbra::TunnelManager::kMITMAllowlistKey, list(model.mitmAllowlist()));
  defaults.set(nimbra::TunnelManager::kMITMBypassListKey, list(model.mitmBypassList()));
  defaults.set(nimbra::TunnelManager::kRedactDecryptedPayloadsKey, model.redactDecryptedPayloads());
  defaults.set(nimbra::TunnelManager::kRotateCaptureFilesKey, model.rotateCaptureFiles());
  defaults.set(nimbra::TunnelManager::kHeaderOnlyCaptureKey, model.headerOnlyCapture());
  defaults.set(nimbra::TunnelManager::kJsonlLimitKey, std::int64_t{model.jsonlLimitMB()});
  defaults.set(nimbra::NimbraAppModel::kAppearanceKey, std::string(nimbra::to_string(model.appearance())));
  nimbra::setInterfaceLanguage(nimbra::to_string(model.interfaceLanguage()));
  defaults.set(nimbra::NimbraAppModel::kMenuBarStatusKey, model.menuBarStatus());
}

void timeIterations(benchmark::State& state, const std::function<void(Bench&, std::int64_t)>& apply) {
  Bench bench;
  std::vector<double> samples;
  std::int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.change(++i);
    // Each iteration starts with nothing pending, as an apply after a while of editing does.
    nimbra::UserDefaults::standard().flush();
    state.ResumeTiming();
    const auto start = Clock::now();
    apply(bench, i);
    samples.push_back(nimbra::bench::millisecondsSince(start));
  }
  nimbra::UserDefaults::standard().flush();
  const auto figures = nimbra::bench::percentiles(samples);
  state.counters["p99_ms"] = figures.p99;
  state.counters["max_ms"] = figures.max;
}

void EachKeyWrittenAtOnce(benchmark::State& state) {
  timeIterations(state, [](Bench& bench, std::int64_t) { storeEachKey(bench.model); });
}

void ApplySettings(benchmark::State& state) {
  timeIterations(state, [](Bench& bench, std::int64_t) { bench.model.applySettings(); });
}

void SaveRules(benchmark::State& state) {
  timeIterations(state, [](Bench& bench, std::int64_t i) {
    using nimbra::CaptureAction;
    using nimbra::CaptureRuleDraft;
    const auto saved =
        bench.model.saveRules({CaptureRuleDraft::make("tcp", "domain", "api" + std::to_string(i) + ".example", CaptureAction::full),
                               CaptureRuleDraft::make("any", "all", "*", CaptureAction::metadata)});
    if (!saved) std::abort();
  });
}

void ApplySettingsToDisk(benchmark::State& state) {
  timeIterations(state, [](Bench& bench, std::int64_t) {
    bench.model.applySettings();
    nimbra::UserDefaults::standard().flush();
  });
}

BENCHMARK(EachKeyWrittenAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(ApplySettings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);
BENCHMARK(ApplySettingsToDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(SaveRules)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

// Keeps each run's wall time per iteration and slowest iteration for the lines after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      figures_[run.run_name.function_name] = {run.GetAdjustedRealTime(), counter(run, "max_ms")};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printSummary() const {
    const auto baseline = figures_.find("EachKeyWrittenAtOnce");
    if (baseline == figures_.end()) return;
    std::printf("\nagainst storing each key with a write of its own (%.2f ms per apply, slowest %.2f ms):\n",
                baseline->second.mean, baseline->second.max);
    for (const char* name : {"ApplySettings", "ApplySettingsToDisk", "SaveRules"}) {
      const auto run = figures_.find(name);
      if (run == figures_.end()) continue;
      std::printf("  %-22s %8.3f ms  %.3fx   slowest %.3f ms\n", name, run->second.mean,
                  run->second.mean / baseline->second.mean, run->second.max);
    }
    if (const auto apply = figures_.find("ApplySettings"); apply != figures_.end()) {
      std::printf("target: applying settings within %.0f ms on the main thread: %s (slowest %.3f ms)\n",
                  kFrameMilliseconds, apply->second.max <= kFrameMilliseconds ? "met" : "NOT met", apply->second.max);
    }
  }

 private:
  struct Figures {
    double mean = 0;
    double max = 0;
  };
  static double counter(const Run& run, const char* name) {
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
  }
  std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The settings file lives on the disk of the temporary folder, never in the user's settings.
  std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-bench-settings-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  benchFolder = pattern;
  ::setenv("XDG_CONFIG_HOME", (benchFolder / "config").c_str(), 1);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  nimbra::UserDefaults::standard().flush();
  std::filesystem::remove_all(benchFolder);
  return 0;
}
