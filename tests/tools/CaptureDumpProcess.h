#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nimbra::testing {

struct CaptureDumpRun {
  int exitCode = -1;  // -1 when it did not start or did not end by itself
  std::string output;
};

// Runs nimbra-capture-dump with `arguments` (a fixed argument vector, no shell) and returns its
// exit code and standard output.
CaptureDumpRun runCaptureDump(const std::vector<std::string>& arguments);

// Each line of `text` as a JSON object.
std::vector<nlohmann::json> jsonLines(const std::string& text);

// Runs nimbra-capture-dump --transactions on `file` and returns its standard output lines as JSON:
// one object per session, then the statistics. Adds a test failure when the tool does not end
// with status 0.
std::vector<nlohmann::json> dumpWithTransactions(const std::string& file);

}  // namespace nimbra::testing
