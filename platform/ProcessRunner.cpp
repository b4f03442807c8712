#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/FileDescriptor.h"

namespace nimbra {
namespace {

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

bool makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string ProcessResult::describe() const {
  switch (outcome) {
    case Outcome::exited:
      return "exit status " + std::to_string(exitCode);
    case Outcome::signalled:
      return "stopped by a signal";
    case Outcome::timedOut:
      return "timed out";
    case Outcome::failedToStart:
      return "could not be started";
  }
  return {};
}

ProcessResult runProcess(const ProcessCommand& command) {
  ProcessResult result;
  if (!command.program.is_absolute()) return result;

  FileDescriptor outRead, outWrite, errRead, errWrite;
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) return result;
  // Standard input is a socket so that writing to a program that stopped reading fails with
  // EPIPE through MSG_NOSIGNAL instead of raising SIGPIPE in our process.
  int inputPair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0) return result;
  FileDescriptor inWrite(inputPair[0]), inRead(inputPair[1]);

  std::vector<std::string> argv{command.program.string()};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> environment = command.environment;
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> environmentPointers = pointersTo(environment);

  SpawnActions actions;
  posix_spawn_file_actions_adddup2(&actions.actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions.actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions.actions, errWrite.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);

  SpawnAttributes attributes;
  sigset_t noSignals, allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  posix_spawnattr_setsigmask(&attributes.attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes.attributes, &allSignals);
  // A group of its own, so a time-out also ends whatever the program started.
  posix_spawnattr_setpgroup(&attributes.attributes, 0);
  posix_spawnattr_setflags(&attributes.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argvPointers.data()[0], &actions.actions, &attributes.attributes,
                                    argvPointers.data(), environmentPointers.data());
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  if (spawned != 0) return result;

  std::size_t inputOffset = 0;
  if (command.standardInput.empty()) {
    inWrite.reset();
  } else {
    ::fcntl(inWrite.get(), F_SETFL, ::fcntl(inWrite.get(), F_GETFL) | O_NONBLOCK);
  }

  const auto deadline = std::chrono::steady_clock::now() + command.timeout;
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  pollfd entries[3] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}, {inWrite.get(), POLLOUT, 0}};
  bool timedOut = false;
  while (entries[0].fd >= 0 || entries[1].fd >= 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    entries[2].fd = inWrite ? inWrite.get() : -1;
    if (::poll(entries, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      timedOut = true;  // cannot wait any more; treat like a time-out so the child is ended
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (entries[i].fd < 0 || entries[i].revents == 0) continue;
      char buffer[16384];
      const ssize_t count = ::read(entries[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        const std::size_t room = command.outputLimit - std::min(command.outputLimit, sinks[i]->size());
        sinks[i]->append(buffer, std::min(room, static_cast<std::size_t>(count)));
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        entries[i].fd = -1;
      }
    }
    if (inWrite && entries[2].revents != 0) {
      const std::string& input = command.standardInput;
      const ssize_t written =
          ::send(inWrite.get(), input.data() + inputOffset, input.size() - inputOffset, MSG_NOSIGNAL);
      if (written > 0) inputOffset += static_cast<std::size_t>(written);
      if ((written < 0 && errno != EINTR && errno != EAGAIN) || inputOffset == input.size()) inWrite.reset();
    }
  }
  inWrite.reset();
  if (timedOut) ::kill(-pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    result.outcome = ProcessResult::Outcome::timedOut;
  } else if (WIFEXITED(status)) {
    result.outcome = ProcessResult::Outcome::exited;
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.outcome = ProcessResult::Outcome::signalled;
  }
  return result;
}

std::optional<std::filesystem::path> findExecutable(std::string_view name, std::string_view searchPath) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view folder = searchPath.substr(start, end - start);
    // Empty and relative entries would mean "the current folder": never for programs we start.
    if (!folder.empty() && folder.front() == '/') {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      struct stat info{};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> findExecutableOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return findExecutable(name, path && *path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin");
}

}  // namespace nimbra
