#pragma once

#include <string_view>

namespace nimbra {

// Stands in for the bundle identifier: queue labels, secret-store service names and the desktop
// file all derive from it.
inline constexpr std::string_view kApplicationIdentifier = "org.nimbra.zorve";

// Folder name below the XDG base directories.
inline constexpr std::string_view kApplicationFolderName = "nimbra-zorve";

}  // namespace nimbra
