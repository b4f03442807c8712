#pragma once

#include <cstdio>
#include <string>

namespace nimbra::bench {

// "<value / baseline>x" with two decimals, or "n/a" without a baseline.
inline std::string ratio(double value, double baseline) {
  if (baseline <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", value / baseline);
  return text;
}

}  // namespace nimbra::bench
