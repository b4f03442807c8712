#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace nimbra::trust {

inline constexpr std::size_t kFirefoxProfileLimit = 64;

// The profile folders a Firefox profiles.ini names: each [Profile…] section's Path, relative to
// `iniFolder` when IsRelative=1, absolute when IsRelative=0. Sections without IsRelative, with an
// empty or relative-but-escaping path ("..", leading "/"), or an absolute path that is not
// absolute are left out. At most kFirefoxProfileLimit folders, in the order of the file.
std::vector<std::filesystem::path> firefoxProfileFolders(std::string_view iniText,
                                                         const std::filesystem::path& iniFolder);

}  // namespace nimbra::trust
