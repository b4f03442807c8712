#include "tests/support/SizelessFile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace nimbra::testing {

SizelessFile::SizelessFile(const std::string& text) {
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  FileDescriptor inputRead(input[0]);
  release_ = FileDescriptor(input[1]);
  if (::pipe2(output, O_CLOEXEC) != 0) return;
  FileDescriptor outputRead(output[0]), outputWrite(output[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
  // "read" is the shell's own: no other process holds the command line, and the shell ends at
  // once when its input closes.
  std::vector<std::string> argv{"/bin/sh", "-c", "echo; read -r line", "sizeless", "\n" + text};
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int spawned = ::posix_spawn(&child_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    child_ = -1;
    return;
  }
  outputWrite.reset();
  // The shell's first line says it runs: the command line is its own from then on.
  char ready = 0;
  while (::read(outputRead.get(), &ready, 1) < 0 && errno == EINTR) {
  }
  path_ = std::filesystem::path("/proc") / std::to_string(child_) / "cmdline";
}

SizelessFile::~SizelessFile() {
  release_.reset();
  if (child_ <= 0) return;
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace nimbra::testing
