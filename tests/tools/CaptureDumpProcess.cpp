#include "tests/tools/CaptureDumpProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cerrno>

#include "platform/FileDescriptor.h"

extern char** environ;

namespace nimbra::testing {
namespace {

// Far beyond what any file of the tests takes under the sanitizers on a loaded machine.
constexpr std::chrono::seconds kLongestRun{120};

}  // namespace

CaptureDumpRun runCaptureDump(const std::vector<std::string>& arguments, std::optional<uid_t> user) {
  CaptureDumpRun run;
  int outputEnds[2];
  if (::pipe2(outputEnds, O_CLOEXEC) != 0) return run;
  FileDescriptor outputRead(outputEnds[0]), outputWrite(outputEnds[1]);
  int errorEnds[2];
  if (::pipe2(errorEnds, O_CLOEXEC) != 0) return run;
  FileDescriptor errorRead(errorEnds[0]), errorWrite(errorEnds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorWrite.get(), STDERR_FILENO);
  std::vector<std::string> argv;
  if (user) {
    argv = {"setpriv", "--reuid=" + std::to_string(*user), "--regid=" + std::to_string(*user), "--clear-groups", "--"};
  }
  argv.push_back(NIMBRA_CAPTURE_DUMP_PATH);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  outputWrite.reset();
  errorWrite.reset();
  if (spawned != 0) return run;
  // Both streams at once: a tool that fills one pipe while the other is read would never end.
  std::array<pollfd, 2> streams{pollfd{outputRead.get(), POLLIN, 0}, pollfd{errorRead.get(), POLLIN, 0}};
  std::array<std::string*, 2> into{&run.output, &run.errors};
  const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
  bool ended = true;
  for (int open = 2; open > 0;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A tool that does not end is a fault of its own, not a test that hangs.
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "nimbra-capture-dump did not end within " << kLongestRun.count() << " s";
      ended = false;
      break;
    }
    if (::poll(streams.data(), streams.size(), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(streams[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return jsonLines(run.output);
}

}  // namespace nimbra::testing
