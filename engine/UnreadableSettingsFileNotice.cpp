#include "engine/UnreadableSettingsFileNotice.h"

#include <cerrno>

#include "engine/PathRefusalText.h"
#include "localization/Localization.h"

namespace nimbra {

std::string UnreadableSettingsFileNotice::displayedFilePath(const UserDefaults& defaults) {
  return PathRefusalText::displayedPath(defaults.filePath());
}

std::string UnreadableSettingsFileNotice::reason(const UserDefaults::UnreadableFile& unreadable,
                                                 const std::filesystem::path& file) {
  using Problem = UserDefaults::UnreadableFile::Problem;
  if (unreadable.refusal) return PathRefusalText::reason(*unreadable.refusal, file);
  switch (unreadable.problem) {
    case Problem::malformed: return localizedFormat("第 %@ 行有语法错误，或者文件不完整", unreadable.line);
    case Problem::notUTF8: return localizedFormat("第 %@ 行有不是 UTF-8 的字节", unreadable.line);
    case Problem::notAnObject: return localized("内容不是 JSON 对象");
    case Problem::cannotOpen: break;
  }
  switch (unreadable.systemError) {
    case EACCES:
    case EPERM: return localized("没有读取它的权限");
    case EISDIR: return localized("这个位置是一个文件夹，不是文件");
    default:
      // The system's own text would be English inside the sentence; its number is enough to look it up.
      return localizedFormat("读取时出错，错误号 %@", unreadable.systemError);
  }
}

std::string UnreadableSettingsFileNotice::text(const UserDefaults::UnreadableFile& unreadable,
                                               const UserDefaults& defaults, Moment moment) {
  const std::string displayedFile = displayedFilePath(defaults);
  const std::string why = reason(unreadable, defaults.filePath());
  if (!unreadable.keptCopy) {
    return localizedFormat(
        "设置文件“%1$@”无法读取（%2$@），所以这次以默认设置启动。在它修好之前，Nimbra Zorve 不会改动这个文件；这期间改的设置会在它能读取后写入，如果在那之前退出 Nimbra Zorve，这些更改就会丢失。",
        displayedFile, why);
  }
  const std::string copy = unreadable.keptCopy->filename().string();
  if (unreadable.keptCopy->parent_path() != defaults.filePath().parent_path()) {
    // The file is a link: the copy lies beside the file it leads to, and renamed back to that
    // file's name it takes that file's place, the link staying as it is.
    const std::string copyName = unreadable.keptCopy->filename().string();
    const auto target = unreadable.keptCopy->parent_path() / copyName.substr(0, copyName.rfind(".unreadable-"));
    const std::string shownCopy = PathRefusalText::displayedPath(*unreadable.keptCopy);
    const std::string shownTarget = PathRefusalText::displayedPath(target);
    if (moment == Moment::duringRun) {
      return localizedFormat(
          "设置文件“%1$@”无法读取（%2$@），所以重新写入了当前生效的设置。它是一个链接，原来的内容已原样保存在它指向的文件旁边，"
          "即“%3$@”，没有丢失：把它改好，退出 Nimbra Zorve 后再把它改名为“%4$@”，就能用回原来的设置，链接保持不变。",
          displayedFile, why, shownCopy, shownTarget);
    }
    return localizedFormat(
        "设置文件“%1$@”无法读取（%2$@），所以这次以默认设置启动。它是一个链接，原来的内容已原样保存在它指向的文件旁边，"
        "即“%3$@”，没有丢失：把它改好，退出 Nimbra Zorve 后再把它改名为“%4$@”，就能用回原来的设置，链接保持不变。",
        displayedFile, why, shownCopy, shownTarget);
  }
  if (moment == Moment::duringRun) {
    return localizedFormat(
        "设置文件“%1$@”无法读取（%2$@），所以重新写入了当前生效的设置。原来的内容已原样保存在同一文件夹的“%3$@”中，没有丢失："
        "把它改好，退出 Nimbra Zorve 后再把它改回原名，就能用回原来的设置。",
        displayedFile, why, copy);
  }
  return localizedFormat(
      "设置文件“%1$@”无法读取（%2$@），所以这次以默认设置启动。原来的内容已原样保存在同一文件夹的“%3$@”中，没有丢失："
      "把它改好，退出 Nimbra Zorve 后再把它改回原名，就能用回原来的设置。",
      displayedFile, why, copy);
}

}  // namespace nimbra
