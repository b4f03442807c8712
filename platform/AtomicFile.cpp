#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/DescriptorIO.h"
#include "platform/FileDescriptor.h"

namespace nimbra {
namespace {

constexpr mode_t kFileMode = 0600;

}  // namespace

bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                         std::string* errorText, const std::function<bool()>& beforeReplace) {
  std::string temporary = file.string() + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  auto fail = [&](int error, bool created) {
    if (created) ::unlink(temporary.c_str());
    if (errorText) *errorText = std::strerror(error);
    errno = error;
    return false;
  };
  if (!fd) return fail(errno, false);
  if (::fchmod(fd.get(), kFileMode) != 0 || !writeAll(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) || ::fsync(fd.get()) != 0)
    return fail(errno, true);
  if (::close(fd.release()) != 0) return fail(errno, true);
  if (beforeReplace && !beforeReplace()) return fail(ECANCELED, true);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(errno, true);
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
  return true;
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* errorText,
                         const std::function<bool()>& beforeReplace) {
  return writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                             errorText, beforeReplace);
}

}  // namespace nimbra
