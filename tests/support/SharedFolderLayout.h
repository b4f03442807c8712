#pragma once

#include <filesystem>
#include <utility>

namespace nimbra::testing {

// Where the folders of a test about whose files are used live, below `top`: the user's home (with
// a settings folder, not made, and a dotfiles folder), a shared folder like /tmp (root's, sticky),
// a folder of another user's that anyone may write in (a group folder, with a settings folder in
// it), root's own folder, and a place elsewhere (not made) for what must stay empty.
struct SharedFolderLayout {
  std::filesystem::path top;
  std::filesystem::path home = top / "home";
  std::filesystem::path config = home / "config";
  std::filesystem::path settingsFolder = config / "nimbra-zorve";
  std::filesystem::path dotfiles = home / "dotfiles";
  std::filesystem::path shared = top / "shared";
  std::filesystem::path others = top / "others";
  std::filesystem::path roots = top / "roots";
  std::filesystem::path elsewhere = top / "elsewhere";

  explicit SharedFolderLayout(std::filesystem::path root) : top(std::move(root)) {
    for (const auto& folder : {home, dotfiles, shared, others, others / "nimbra-zorve", roots})
      std::filesystem::create_directories(folder);
    std::filesystem::permissions(top, static_cast<std::filesystem::perms>(0755));
    std::filesystem::permissions(dotfiles, static_cast<std::filesystem::perms>(0755));
    std::filesystem::permissions(shared, static_cast<std::filesystem::perms>(01777));
    std::filesystem::permissions(others, static_cast<std::filesystem::perms>(0777));
    std::filesystem::permissions(roots, static_cast<std::filesystem::perms>(0755));
  }
};

}  // namespace nimbra::testing
