#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/DescriptorIO.h"
#include "platform/FileDescriptor.h"

namespace nimbra {
namespace {

constexpr mode_t kPrivateFileMode = 0600;
constexpr int kTemporaryNameAttempts = 100;

// A name beside `name` that no file has yet, created exclusively so that nothing already there
// (a link an attacker planted included) is opened in its place.
FileDescriptor createTemporaryBeside(int folder, const std::string& name, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    FileDescriptor fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return FileDescriptor();
}

bool replaceAt(int folder, const std::string& name, mode_t mode, const std::function<bool(int fd)>& write,
               std::string* errorText, const std::function<bool()>& beforeReplace) {
  std::string temporary;
  FileDescriptor fd = createTemporaryBeside(folder, name, temporary);
  auto fail = [&](int error, bool created) {
    if (created) ::unlinkat(folder, temporary.c_str(), 0);
    if (errorText) *errorText = std::strerror(error);
    errno = error;
    return false;
  };
  if (!fd) return fail(errno, false);
  if (::fchmod(fd.get(), mode) != 0 || !write(fd.get()) || ::fsync(fd.get()) != 0) return fail(errno, true);
  if (::close(fd.release()) != 0) return fail(errno, true);
  if (beforeReplace && !beforeReplace()) return fail(ECANCELED, true);
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) return fail(errno, true);
  ::fsync(folder);
  return true;
}

}  // namespace

bool writeFileAtomicallyAt(int folder, const std::string& name, std::string_view bytes, mode_t mode,
                           std::string* errorText, const std::function<bool()>& beforeReplace) {
  return replaceAt(
      folder, name, mode, [bytes](int fd) { return writeAll(fd, bytes); }, errorText, beforeReplace);
}

bool writeFileAtomically(const std::filesystem::path& file, const std::function<bool(int fd)>& write,
                         std::string* errorText, const std::function<bool()>& beforeReplace) {
  const auto folderPath = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    if (errorText) *errorText = std::strerror(errno);
    return false;
  }
  return replaceAt(folder.get(), file.filename().string(), kPrivateFileMode, write, errorText, beforeReplace);
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* errorText,
                         const std::function<bool()>& beforeReplace) {
  return writeFileAtomically(
      file, [bytes](int fd) { return writeAll(fd, bytes); }, errorText, beforeReplace);
}

bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                         std::string* errorText, const std::function<bool()>& beforeReplace) {
  return writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                             errorText, beforeReplace);
}

}  // namespace nimbra
