#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

namespace nimbra::test {

// A program started without a shell, with this process's environment plus `extra`, whose
// standard output is read line by line.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra);
  ~ChildProcess();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits up to `timeout` for a line with exactly this text; lines before it are skipped.
  bool waitForLine(const std::string& line, std::chrono::milliseconds timeout);
  // The next line the program writes, without its line break, within `timeout`.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
  // The exit code when the program exited by itself within `timeout`.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  void signal(int number);
  // Everything written until the program closes its output (or `timeout` passes).
  std::string readAll(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  FileDescriptor output_;
  std::string buffer_;
  bool reaped_ = false;
};

// Runs a program to its end and returns its standard output without the final line break.
std::string outputOf(const std::vector<std::string>& arguments);

}  // namespace nimbra::test
