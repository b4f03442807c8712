#include "app/SingleInstanceNotice.h"

#include "app/QtLocalized.h"
#include "engine/PathRefusalText.h"

namespace nimbra {

QString SingleInstanceNotice::runsAlone(const std::vector<RefusedFolder>& refused) {
  const auto named = [](const RefusedFolder& folder) { return PathRefusalText::displayedPath(folder.folder); };
  const auto why = [](const RefusedFolder& folder) { return PathRefusalText::reason(folder.refusal, folder.folder); };
  if (refused.empty()) return {};
  if (refused.size() == 1) {
    return qt::localizedFormat("这个窗口将单独运行：无法使用文件夹“%1$@”，%2$@。再次启动 Nimbra Zorve 会打开另一个窗口。",
                               named(refused[0]), why(refused[0]));
  }
  return qt::localizedFormat(
      "这个窗口将单独运行：无法使用文件夹“%1$@”（%2$@），也无法使用“%3$@”（%4$@）。再次启动 Nimbra Zorve 会打开另一个窗口。",
      named(refused[0]), why(refused[0]), named(refused[1]), why(refused[1]));
}

}  // namespace nimbra
