#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace nimbra::testing {

// What a run of concurrent requests achieved.
struct RequestLoad {
  double seconds = 0;
  std::vector<double> latenciesMs;  // one per request that succeeded
  std::size_t failures = 0;

  double requestsPerSecond() const;
  double percentileMs(double fraction) const;
};

// The value below which `fraction` of the values lie (nearest rank); 0 for no values.
double percentile(std::vector<double> values, double fraction);

// Runs `request` again and again on `workers` threads at once until `duration` has passed, timing
// each call; a call returning false counts as a failure. `request` receives the worker's number
// and must be safe to call from several threads.
RequestLoad runConcurrentRequests(int workers, std::chrono::duration<double> duration,
                                  const std::function<bool(int worker)>& request);

}  // namespace nimbra::testing
