#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nimbra {

// The folder that holds the capture file and the exported certificates:
// $XDG_DATA_HOME/nimbra-zorve (default ~/.local/share/nimbra-zorve).
std::filesystem::path applicationDataFolderPath();

// Creates the folder (and its parents) when missing and makes it 0700, also when it already
// existed with wider permissions; no value when it cannot be created.
std::optional<std::filesystem::path> ensureApplicationDataFolder();

// Same for any folder that will hold captured traffic or secrets.
bool ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace nimbra
