#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace nimbra::bench {

// The median, the 99th percentile and the largest of a benchmark's samples, each a sample itself
// (the nearest rank), and how many there were; all 0 without samples.
struct Percentiles {
  double p50 = 0;
  double p99 = 0;
  double max = 0;
  std::size_t count = 0;
};

inline Percentiles percentiles(std::vector<double> values) {
  Percentiles result;
  result.count = values.size();
  if (values.empty()) return result;
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
  };
  result.p50 = at(0.50);
  result.p99 = at(0.99);
  result.max = values.back();
  return result;
}

// Milliseconds of the steady clock since `start`: the samples above.
inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace nimbra::bench
