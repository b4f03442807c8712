#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"

namespace nimbra::bench {

// A child process started without a shell, inheriting no descriptor but its standard streams
// (standard output optionally piped back). Stopped with SIGTERM and reaped on destruction.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, bool pipeOutput);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // One line of the child's standard output (without the line feed); none at its end or time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Sends SIGTERM and waits; the exit status, or -1.
  int terminate();
  // Peak resident memory of the child so far, in KiB (VmHWM), or 0.
  std::uint64_t peakResidentKiB() const;
  // Processor time the child has used so far, user and system together, in seconds, or 0.
  double processorSeconds() const;

 private:
  pid_t pid_ = -1;
  FileDescriptor output_;
  std::string pending_;
};

// Processor time, user and system, of process `pid` and of its direct children that are still
// running (an nginx master and its workers), in seconds.
double processTreeProcessorSeconds(pid_t pid);

// Processor time the whole machine spent busy so far (every core, all processes), in seconds, and
// how many cores it has: read before and after a run, it tells how loaded the machine was.
struct MachineProcessorTime {
  double busySeconds = 0;
  unsigned cores = 0;
};
MachineProcessorTime machineProcessorTime();

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
std::uint16_t freeLoopbackPort();

// True once something accepts connections at 127.0.0.1:port, trying until the time-out.
bool waitUntilListening(std::uint16_t port, std::chrono::milliseconds timeout);

// A connected, blocking TCP socket to 127.0.0.1:port with TCP_NODELAY, or an empty one.
FileDescriptor connectLoopback(std::uint16_t port);

bool sendAll(int fd, const std::string& bytes);

// Writes ROOT/NAME.conf for an nginx origin on 127.0.0.1:port serving ROOT/www, with its pid, log
// and temporary files under ROOT; `listenOptions` and `serverDirectives` go into its server block,
// `httpDirectives` into its http block. Returns the configuration's path; the error log is
// ROOT/NAME-error.log.
std::string writeNginxConfiguration(const std::string& root, const std::string& name, std::uint16_t port,
                                    const std::string& listenOptions = "", const std::string& serverDirectives = "",
                                    const std::string& httpDirectives = "");

// nginx on PATH, else where Debian installs it.
std::string nginxProgram();

// The first executable called `name` on PATH.
std::optional<std::string> findProgram(std::string_view name);

}  // namespace nimbra::bench
