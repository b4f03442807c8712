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

// The whole stored archive, read through its checked folder, or an error when it is not the
// regular file of the expected size.
std::optional<std::vector<std::uint8_t>> readStoredArchive(const FolderHandle& folder, const PendingUpdate& pending,
                                                           std::string& error) {
  const auto opened = folder.openFile(pending.file.filename().string(), O_RDONLY | O_NONBLOCK);
  const int fd = opened.file.get();
  struct stat status {};
  if (!opened || ::fstat(fd, &status) != 0) {
    errno = opened.refusal.systemError ? opened.refusal.systemError : errno;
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
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got == 0 ? std::string("the downloaded update is shorter than expected") : systemError("cannot read the downloaded update");
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

// Writes `bytes` beside `program` and renames the new file over it, both through the program's
// folder as checked, so that a folder swapped into its path meanwhile gets nothing.
std::optional<std::string> replaceProgram(const std::filesystem::path& program, std::span<const std::uint8_t> bytes) {
  const auto opening = FolderHandle::open(program.has_parent_path() ? program.parent_path() : ".", FolderHandle::Use::read);
  if (!opening) {
    errno = opening.refusal.systemError;
    return systemError("cannot use the program's folder");
  }
  const FolderHandle& folder = *opening.folder;
  const std::string name = program.filename().string();
  mode_t mode = 0755;
  struct stat status {};
  // The mode of what the name leads to: a link to the program is replaced by the program itself.
  if (::fstatat(folder.descriptor(), name.c_str(), &status, 0) == 0) mode = status.st_mode & 07777;
  std::string reason;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!folder.replaceFile(name, text, mode, &reason)) return "cannot write the new program file: " + reason;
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
  const FolderHandle& checked = *opening.folder;
  const std::string name = std::string(kArchivePrefix) + version.toStdString() + std::string(kArchiveSuffix);
  const std::filesystem::path file = folder / name;
  checked.removeFile(name);
  const auto opened = checked.openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!opened || !writeAll(opened.file.get(), bytesOf(bytes)) || ::fsync(opened.file.get()) != 0) {
    // Why, by the clause every notice uses: the system's own text would be English.
    const QString reason =
        opened ? QString::fromStdString(PathRefusalText::systemReason(errno, file, file))
               : QString::fromStdString(PathRefusalText::reason(opened.refusal, file));
    checked.removeFile(name);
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
  const auto opening = FolderHandle::open(pending.file.parent_path(), FolderHandle::Use::privateFolder);
  if (!opening) {
    errno = opening.refusal.systemError;
    return systemError("cannot use the download folder");
  }
  std::string error;
  auto bytes = readStoredArchive(*opening.folder, pending, error);
  opening.folder->removeFile(pending.file.filename().string());
  if (!bytes) return error;
  if (!verifyEd25519Signature(publicKey, pending.signature, *bytes)) return "the downloaded update no longer matches its signature";
  return replaceProgram(program, *bytes);
}

void removeStoredArchives(const std::filesystem::path& folder) {
  const auto opening = FolderHandle::open(folder, FolderHandle::Use::privateFolder);
  if (!opening) return;
  const auto names = opening.folder->list();
  if (!names) return;
  for (const auto& name : *names) {
    if (name.starts_with(kArchivePrefix) && name.ends_with(kArchiveSuffix)) opening.folder->removeFile(name);
  }
}

}  // namespace nimbra
