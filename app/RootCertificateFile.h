#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "platform/FolderHandle.h"
#include "platform/PathRefusal.h"

namespace nimbra {

// The largest certificate file read: a root certificate is a few kilobytes.
inline constexpr std::size_t kLargestRootCertificateFile = 1024 * 1024;

// One of the root certificate's files, read whole through its folder as checked into `bytes`; or
// why it cannot be read. A file that is not there is refused as `missing`, a link in its place as
// `symbolicLink`; a folder or another kind of file, or one past the largest size, as `failed`.
std::optional<PathRefusal> readRootCertificateFile(const FolderHandle& folder, std::string_view name,
                                                   std::string& bytes);

// The certificate file `file` that cannot be read, and why, as the window says it: `refusal` is
// said of `subject`, the file itself ("it …") or the file by its path (a folder on the way is
// named).
QString unreadableRootCertificateFileMessage(const std::filesystem::path& file, const PathRefusal& refusal,
                                             const std::filesystem::path& subject);

}  // namespace nimbra
