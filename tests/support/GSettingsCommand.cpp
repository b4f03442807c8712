#include "tests/support/GSettingsCommand.h"

#include <cstdlib>

#include "platform/ProcessRunner.h"

namespace nimbra::testing {

std::optional<std::string> runGSettings(const std::vector<std::string>& arguments) {
  const auto program = findExecutableOnPath("gsettings");
  if (!program) return std::nullopt;
  ProcessCommand command;
  command.program = *program;
  command.arguments = arguments;
  for (const char* name : {"GSETTINGS_BACKEND", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "HOME"}) {
    if (const char* value = std::getenv(name)) command.environment.push_back(std::string(name) + "=" + value);
  }
  auto result = runProcess(command);
  if (!result.succeeded()) return std::nullopt;
  while (!result.standardOutput.empty() && result.standardOutput.back() == '\n') result.standardOutput.pop_back();
  return result.standardOutput;
}

}  // namespace nimbra::testing
