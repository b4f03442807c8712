#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nimbra::testing {

// Runs nimbra-capture-dump --transactions on `file` (a fixed argument vector, no shell) and returns
// its standard output lines as JSON: one object per session, then the statistics. Adds a test
// failure when the tool does not end with status 0.
std::vector<nlohmann::json> dumpWithTransactions(const std::string& file);

}  // namespace nimbra::testing
