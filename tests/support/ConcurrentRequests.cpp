#include "tests/support/ConcurrentRequests.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace nimbra::testing {

double RequestLoad::requestsPerSecond() const {
  return seconds > 0 ? static_cast<double>(latenciesMs.size()) / seconds : 0;
}

double RequestLoad::percentileMs(double fraction) const { return percentile(latenciesMs, fraction); }

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

RequestLoad runConcurrentRequests(int workers, std::chrono::duration<double> duration,
                                  const std::function<bool(int worker)>& request) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(workers));
  std::atomic<std::size_t> failures{0};
  const auto began = Clock::now();
  const auto deadline = began + std::chrono::duration_cast<Clock::duration>(duration);
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      while (Clock::now() < deadline) {
        const auto start = Clock::now();
        if (!request(w)) {
          ++failures;
          continue;
        }
        latencies[static_cast<std::size_t>(w)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  RequestLoad load;
  load.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  for (auto& list : latencies) load.latenciesMs.insert(load.latenciesMs.end(), list.begin(), list.end());
  load.failures = failures.load();
  return load;
}

}  // namespace nimbra::testing
