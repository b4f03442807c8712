#include "app/updater/UpdateArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "app/QtLocalized.h"
#include "app/updater/Ed25519Signature.h"
#include "app/updater/UpdateSelection.h"
#include "engine/PathRefusalText.h"
#include "platform/FolderHandle.h"
#include "platform/FileDescriptor.h"

namespace nimbra {
namespace {

constexpr std::string_view kArchivePrefix = "nimbra-zorve-";
constexpr std::string_view kArchiveSuffix = ".update";

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

std::string systemError(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The whole stored archive, or an error when it is not the regular file of the expected size.
std::optional<std::vector<std::uint8_t>> readStoredArchive(const PendingUpdate& pending, std::string& error) {
  FileDescriptor fd(::open(pending.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) {
    error = systemError("cannot open the downloaded update");
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode) || status.st_size != pending.bytes || pending.bytes > kMaximumArchiveBytes) {
    error = "the downloaded update changed on disk";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pending.bytes));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got == 0 ? std::string("the downloaded update is shorter than expected") : systemError("cannot read the downloaded update");
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

// Writes `bytes` beside `program` and renames the new file over it.
std::optional<std::string> replaceProgram(const std::filesystem::path& program, std::span<const std::uint8_t> bytes) {
  mode_t mode = 0755;
  struct stat status {};
  if (::stat(program.c_str(), &status) == 0) mode = status.st_mode & 07777;
  // Built by appending: GCC 12 takes a sum starting with a literal for an overlapping copy.
  std::string name = std::string(".").append(program.filename().string()).append(".update-XXXXXX");
  std::string pattern = (program.parent_path() / name).string();
  FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return systemError("cannot create the new program file");
  const std::filesystem::path temporary = pattern;
  const bool written = writeAll(fd.get(), bytes) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
  if (!written || ::rename(temporary.c_str(), program.c_str()) != 0) {
    std::string error = systemError("cannot write the new program file");
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename is durable only once the folder is synced.
  FileDescriptor folder(::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return std::nullopt;
}

}  // namespace

StoredArchive storeVerifiedArchive(const QByteArray& bytes, const QString& version,
                                   const std::array<std::uint8_t, 64>& signature,
                                   const std::array<std::uint8_t, 32>& publicKey, const std::filesystem::path& folder) {
  if (!verifyEd25519Signature(publicKey, signature, bytesOf(bytes)))
    return {std::nullopt, qt::localized("更新文件的签名无效，下载的内容已丢弃。")};
  const auto opening = FolderHandle::open(folder, FolderHandle::Use::privateFolder);
  if (!opening)
    return {std::nullopt, qt::localizedFormat("无法把更新文件保存到“%1$@”：%2$@",
                                              QString::fromStdString(PathRefusalText::displayedPath(folder)),
                                              QString::fromStdString(PathRefusalText::reason(opening.refusal, folder)))};
  const int checked = opening.folder->descriptor();
  const std::string name = std::string(kArchivePrefix) + version.toStdString() + std::string(kArchiveSuffix);
  const std::filesystem::path file = folder / name;
  ::unlinkat(checked, name.c_str(), 0);
  FileDescriptor fd(::openat(checked, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd || !writeAll(fd.get(), bytesOf(bytes)) || ::fsync(fd.get()) != 0) {
    // Why, by the clause every notice uses: the system's own text would be English.
    const QString reason = QString::fromStdString(PathRefusalText::systemReason(errno, file, file));
    ::unlinkat(checked, name.c_str(), 0);
    return {std::nullopt, qt::localizedFormat("无法把更新文件保存到“%1$@”：%2$@",
                                              QString::fromStdString(PathRefusalText::displayedPath(file)), reason)};
  }
  PendingUpdate pending;
  pending.version = version;
  pending.file = file;
  pending.bytes = bytes.size();
  pending.signature = signature;
  return {pending, {}};
}

std::optional<std::string> installVerifiedArchive(const PendingUpdate& pending, const std::array<std::uint8_t, 32>& publicKey,
                                                  const std::filesystem::path& program) {
  std::string error;
  auto bytes = readStoredArchive(pending, error);
  ::unlink(pending.file.c_str());
  if (!bytes) return error;
  if (!verifyEd25519Signature(publicKey, pending.signature, *bytes)) return "the downloaded update no longer matches its signature";
  return replaceProgram(program, *bytes);
}

void removeStoredArchives(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.starts_with(kArchivePrefix) && name.ends_with(kArchiveSuffix)) std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace nimbra
