#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace nimbra::testing {

struct CurlOutcome {
  int exitCode = -1;  // -1 when curl could not run or was stopped at the time-out
  std::string standardOutput;
  std::string standardError;
};

// Runs the real curl with these arguments (no shell), inheriting no descriptor of the test
// beyond its standard streams, and kills it after `timeout`.
CurlOutcome runCurl(const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace nimbra::testing
