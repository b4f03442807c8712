#include "tests/tools/CaptureDumpProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"

extern char** environ;

namespace nimbra::testing {

CaptureDumpRun runCaptureDump(const std::vector<std::string>& arguments) {
  CaptureDumpRun run;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
  FileDescriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  std::vector<std::string> argv = {NIMBRA_CAPTURE_DUMP_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (spawned != 0) return run;
  char chunk[65536];
  for (ssize_t n; (n = ::read(readEnd.get(), chunk, sizeof chunk)) > 0;) run.output.append(chunk, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> objects;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    objects.push_back(nlohmann::json::parse(text.substr(start, end - start)));
  return objects;
}

std::vector<nlohmann::json> dumpWithTransactions(const std::string& file) {
  const CaptureDumpRun run = runCaptureDump({"--transactions", file});
  EXPECT_EQ(run.exitCode, 0);
  return jsonLines(run.output);
}

}  // namespace nimbra::testing
