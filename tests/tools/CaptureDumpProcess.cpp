#include "tests/tools/CaptureDumpProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"

extern char** environ;

namespace nimbra::testing {

std::vector<nlohmann::json> dumpWithTransactions(const std::string& file) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  FileDescriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  std::string program = NIMBRA_CAPTURE_DUMP_PATH, flag = "--transactions", path = file;
  char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (spawned != 0) return {};
  std::string output;
  char chunk[65536];
  for (ssize_t n; (n = ::read(readEnd.get(), chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(nlohmann::json::parse(output.substr(start, end - start)));
  return lines;
}

}  // namespace nimbra::testing
