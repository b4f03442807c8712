#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/FileDescriptor.h"

namespace nimbra::testing {

// A file that says it is empty and yet holds `text`, as the files of /proc do: the command line
// of a waiting child shell ("/proc/PID/cmdline") that carries `text` as its last argument, after a
// line feed (so it starts a line of its own) and before a NUL. The child ends when this goes.
class SizelessFile {
 public:
  explicit SizelessFile(const std::string& text);
  ~SizelessFile();
  SizelessFile(const SizelessFile&) = delete;
  SizelessFile& operator=(const SizelessFile&) = delete;

  // Empty when the child could not be started.
  const std::filesystem::path& path() const { return path_; }

 private:
  pid_t child_ = -1;
  // The child's standard input: it waits until this is closed.
  FileDescriptor release_;
  std::filesystem::path path_;
};

}  // namespace nimbra::testing
