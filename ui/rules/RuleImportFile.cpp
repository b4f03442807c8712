#include "ui/rules/RuleImportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/FileDescriptor.h"
#include "platform/Utf8.h"

namespace nimbra {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

RuleImportRead failure(RuleImportReadError error) { return RuleImportRead{{}, error}; }

RuleImportRead unreadable(int systemError) { return RuleImportRead{{}, RuleImportReadError::unreadable, systemError}; }

}  // namespace

RuleImportRead decodeRuleImportBytes(std::string bytes) {
  if (bytes.size() > kRuleImportLimitBytes) return failure(RuleImportReadError::tooLarge);
  if (!isValidUTF8(bytes)) return failure(RuleImportReadError::invalidUTF8);
  if (std::string_view(bytes).starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
  return RuleImportRead{std::move(bytes), std::nullopt};
}

RuleImportRead readRuleImportFile(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a named pipe for reading must not wait for a writer.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return unreadable(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return unreadable(errno);
  if (!S_ISREG(status.st_mode)) return failure(RuleImportReadError::notRegularFile);
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > kRuleImportLimitBytes)
    return failure(RuleImportReadError::tooLarge);

  // The file may grow while it is read: one byte past the limit is enough to refuse it.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[64 * 1024];
  while (bytes.size() <= kRuleImportLimitBytes) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unreadable(errno);
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return decodeRuleImportBytes(std::move(bytes));
}

}  // namespace nimbra
