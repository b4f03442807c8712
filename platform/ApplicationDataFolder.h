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
// missing folders are created 0700 (parents included); the folder must be this user's own, and a
// symbolic link in its place is followed only when the link too is the user's (a link planted by
// someone else, in a shared folder such as /tmp, is refused); group and other lose their access to
// it, but a folder the user made read-only (or took any owner permission from) is left so and
// refused with EACCES, never given the permission back. False, with `error` and errno set, when
// any of that fails.
bool ensurePrivateFolder(const std::filesystem::path& folder, std::error_code* error = nullptr);

}  // namespace nimbra
