#include "app/RootCertificateFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/QtLocalized.h"
#include "engine/PathRefusalText.h"
#include "platform/DescriptorIO.h"

namespace nimbra {

std::optional<PathRefusal> readRootCertificateFile(const FolderHandle& folder, std::string_view name,
                                                   std::string& bytes) {
  bytes.clear();
  const auto file = folder.reached() / name;
  const auto opened = folder.openFile(name, O_RDONLY | O_NONBLOCK);
  if (!opened) return opened.refusal;
  struct stat info {};
  if (::fstat(opened.file.get(), &info) != 0) {
    const int error = errno;
    return PathRefusal::because(PathRefusal::Reason::failed, file, error);
  }
  if (!S_ISREG(info.st_mode))
    return PathRefusal::because(PathRefusal::Reason::failed, file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  errno = 0;
  if (!readAtMost(opened.file.get(), kLargestRootCertificateFile, bytes)) {
    const int error = errno != 0 ? errno : EFBIG;
    bytes.clear();
    return PathRefusal::because(PathRefusal::Reason::failed, file, error);
  }
  return std::nullopt;
}

QString unreadableRootCertificateFileMessage(const std::filesystem::path& file, const PathRefusal& refusal,
                                             const std::filesystem::path& subject) {
  return qt::localizedFormat("无法读取文件“%@”：%@", QString::fromStdString(PathRefusalText::displayedPath(file)),
                             QString::fromStdString(PathRefusalText::reason(refusal, subject)));
}

}  // namespace nimbra
