#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace nimbra {

// The folder that holds the capture file and the exported certificates:
// $XDG_DATA_HOME/nimbra-zorve (default ~/.local/share/nimbra-zorve).
std::filesystem::path applicationDataFolderPath();

// Creates the folder (and its parents) when missing and makes it 0700, also when it already
// existed with wider permissions; no value when it cannot be created.
std::optional<std::filesystem::path> ensureApplicationDataFolder();

// Same for any folder that will hold captured traffic, settings or secrets, with one policy:
// missing folders are created 0700 (parents included), the folder itself must be a real folder
// of this user (a symbolic link in its place is refused, never followed, so it cannot redirect
// the files elsewhere), and it is made 0700 when it was wider. False, with `error` and errno set,
// when any of that fails.
bool ensurePrivateFolder(const std::filesystem::path& folder, std::error_code* error = nullptr);

}  // namespace nimbra
