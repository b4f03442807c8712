#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace nimbra::testing {

struct CaptureDumpRun {
  int exitCode = -1;  // -1 when it did not start or did not end by itself
  std::string output;
  std::string errors;  // what it wrote to standard error
};

// Runs nimbra-capture-dump with `arguments` (a fixed argument vector, no shell) and returns its
// exit code, standard output and standard error. With `user`, it runs as that user alone (its own
// user and group IDs, no supplementary groups), which only root may ask for. A tool still running
// after two minutes is ended, with a test failure and exit code -1.
CaptureDumpRun runCaptureDump(const std::vector<std::string>& arguments, std::optional<uid_t> user = std::nullopt);

// Each line of `text` as a JSON object.
std::vector<nlohmann::json> jsonLines(const std::string& text);

// Runs nimbra-capture-dump --transactions on `file` and returns its standard output lines as JSON:
// one object per session, then the statistics. Adds a test failure when the tool does not end
// with status 0.
std::vector<nlohmann::json> dumpWithTransactions(const std::string& file);

}  // namespace nimbra::testing
