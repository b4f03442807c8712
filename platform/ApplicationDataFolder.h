#pragma once

#include <filesystem>
#include <system_error>

#include "platform/FolderHandle.h"

namespace nimbra {

// The folder that holds the capture file and the exported certificates:
// $XDG_DATA_HOME/nimbra-zorve (default ~/.local/share/nimbra-zorve).
std::filesystem::path applicationDataFolderPath();

// The data folder, made when missing and kept private (FolderHandle::Use::privateFolder), held
// open for the files in it; or why it cannot be used.
FolderOpening openApplicationDataFolder();

// The same policy for a folder whose files a tool of its own opens by path (the NSS database of
// certutil): false, with `error` and errno set, when the folder is refused. Every part of its path
// is then the user's or root's, so only they could change where the path leads.
// `refused`, when given, learns which part was refused and why.
bool ensurePrivateFolder(const std::filesystem::path& folder, std::error_code* error = nullptr,
                         PathRefusal* refused = nullptr);

}  // namespace nimbra
