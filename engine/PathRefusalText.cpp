#include "engine/PathRefusalText.h"

#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "localization/Localization.h"

namespace nimbra {
namespace {

constexpr std::size_t kPasswordBufferBytes = 16384;

}  // namespace

std::string PathRefusalText::displayedPath(const std::filesystem::path& path) {
  std::string text = path.string();
  const char* home = std::getenv("HOME");
  std::string_view folder = home ? home : "";
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.size() > 1 && text.size() > folder.size() && text.starts_with(folder) && text[folder.size()] == '/')
    text = std::string("~").append(text, folder.size());
  return text;
}

std::string PathRefusalText::ownerName(uid_t owner) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kPasswordBufferBytes);
  if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(owner);
}

std::string PathRefusalText::reason(const PathRefusal& refusal, const std::filesystem::path& subject) {
  using Reason = PathRefusal::Reason;
  if (!refusal.unmade.empty()) {
    // What was missing, then why the folder it was to be made in refused it.
    PathRefusal folder = refusal;
    folder.unmade.clear();
    const std::string why = reason(folder, subject);
    return refusal.unmade == subject
               ? localizedFormat("它不存在，也无法创建，因为%@", why)
               : localizedFormat("“%1$@”不存在，也无法创建，因为%2$@", displayedPath(refusal.unmade), why);
  }
  const bool itself = refusal.where == subject;
  const std::string where = displayedPath(refusal.where);
  switch (refusal.reason) {
    case Reason::anotherUsersFolder:
    case Reason::anotherUsersFile:
      return itself ? localizedFormat("它属于另一个用户“%@”", ownerName(refusal.owner))
                    : localizedFormat("“%1$@”属于另一个用户“%2$@”", where, ownerName(refusal.owner));
    case Reason::anotherUsersLink:
      return itself ? localizedFormat("它是另一个用户“%@”的链接", ownerName(refusal.owner))
                    : localizedFormat("链接“%1$@”属于另一个用户“%2$@”", where, ownerName(refusal.owner));
    case Reason::readOnly: return itself ? localized("它是只读的") : localizedFormat("“%@”是只读的", where);
    case Reason::missing:
      if (itself) return localized("它不存在");
      // Behind a link: a disk not mounted, a folder not made yet.
      if (refusal.via == subject) return localizedFormat("它指向的“%@”不存在", where);
      if (!refusal.via.empty()) return localizedFormat("链接“%1$@”指向的“%2$@”不存在", displayedPath(refusal.via), where);
      return localizedFormat("“%@”不存在", where);
    case Reason::notAFolder: return itself ? localized("它不是文件夹") : localizedFormat("“%@”不是文件夹", where);
    case Reason::openToOtherUsers:
      return itself ? localized("其他用户可以写入它，而它没有粘滞位")
                    : localizedFormat("其他用户可以写入“%@”，而它没有粘滞位", where);
    case Reason::symbolicLink: return itself ? localized("它是一个符号链接") : localizedFormat("“%@”是一个符号链接", where);
    case Reason::notWritable:
      return itself ? localized("没有在其中写入的权限") : localizedFormat("没有在“%@”中写入的权限", where);
    case Reason::failed: break;
  }
  return systemReason(refusal.systemError, refusal.where, subject);
}

std::string PathRefusalText::systemReason(int systemError, const std::filesystem::path& where,
                                          const std::filesystem::path& subject) {
  const bool itself = where.empty() || where == subject;
  const std::string place = displayedPath(where);
  switch (systemError) {
    case EACCES:
    case EPERM:
      // A folder on the way refused the search; the subject itself, the access asked for.
      return itself ? localized("没有访问它的权限") : localizedFormat("没有进入“%@”的权限", place);
    case EROFS: return itself ? localized("它所在的文件系统是只读的") : localizedFormat("“%@”所在的文件系统是只读的", place);
    case ENOSPC: return itself ? localized("它所在的磁盘已满") : localizedFormat("“%@”所在的磁盘已满", place);
    case ENOENT: return itself ? localized("它不存在") : localizedFormat("“%@”不存在", place);
    case EISDIR: return itself ? localized("这个位置是一个文件夹，不是文件") : localizedFormat("“%@”是一个文件夹，不是文件", place);
    default: break;
  }
  // The system's own text would be English inside the sentence; its number is enough to look it up.
  return itself ? localizedFormat("访问它时出错，错误号 %@", systemError)
                : localizedFormat("访问“%1$@”时出错，错误号 %2$@", place, systemError);
}

}  // namespace nimbra
