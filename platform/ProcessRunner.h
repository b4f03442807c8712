#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

// One run of an outside program: an absolute program path and a fixed argument list, never a
// shell. The program gets exactly `environment` (no inherited variables), the given standard
// input, and no descriptor of ours beyond its three standard streams.
struct ProcessCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // without the program name, which becomes argv[0]
  std::vector<std::string> environment{"LC_ALL=C"};
  std::string standardInput;
  std::chrono::milliseconds timeout{10'000};
  // Output beyond this is read and dropped, so a runaway tool cannot fill memory.
  std::size_t outputLimit = 4 * 1024 * 1024;
};

struct ProcessResult {
  enum class Outcome { exited, signalled, timedOut, failedToStart };
  Outcome outcome = Outcome::failedToStart;
  int exitCode = -1;  // when exited
  std::string standardOutput;
  std::string standardError;

  bool succeeded() const { return outcome == Outcome::exited && exitCode == 0; }
  // A short English account for logs and error details: "exit status 3", "timed out", …
  std::string describe() const;
};

// Runs the command to its end (or its time-out, after which it is killed) on the calling thread.
// Blocks: never call it on the main thread.
ProcessResult runProcess(const ProcessCommand& command);

// The first executable file called `name` in the colon-separated `searchPath` (the PATH form);
// none when there is no such file. `name` must be a bare file name.
std::optional<std::filesystem::path> findExecutable(std::string_view name, std::string_view searchPath);

// The same over this process's PATH, or the standard system folders when PATH is unset.
std::optional<std::filesystem::path> findExecutableOnPath(std::string_view name);

}  // namespace nimbra
