#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbra::testing {

// Runs the real `gsettings` tool as another program would, in this process's settings store
// (GSETTINGS_BACKEND and XDG_CONFIG_HOME passed on): for tests of what other programs see and
// change. Its standard output without the final line feed; nothing when it could not run or failed.
std::optional<std::string> runGSettings(const std::vector<std::string>& arguments);

}  // namespace nimbra::testing
