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
// certutil): false, with `error`, `refusal` and errno set, when the folder is refused, or when a
// folder on the way is one other users may write without the sticky bit. Parts that are the
// user's or root's alone do not keep the path: such a folder lets others rename what is in it,
// whoever owns that (see FolderHandle::pathForAnotherProgram). Such a way is refused before any
// part is made or any mode changed (FolderHandle::Use::programFolder).
bool ensurePrivateFolder(const std::filesystem::path& folder, std::error_code* error = nullptr,
                         PathRefusal* refusal = nullptr);

}  // namespace nimbra
