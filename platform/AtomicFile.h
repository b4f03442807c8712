#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace nimbra {

// Replaces `file` with `bytes` so that a reader, or the next start after a crash, finds the old
// file or the new one, never a mix: a temporary file beside it (0600, close-on-exec) is written
// and synchronized, renamed over `file`, and the folder is synchronized so the rename survives a
// power cut. False with the system's error text when a step fails; the old file then stays as it
// was and no temporary file is left behind.
//
// `beforeReplace` runs between the write and the rename; returning false abandons the replace as
// a crash at that moment would (for tests).
bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                         std::string* errorText = nullptr, const std::function<bool()>& beforeReplace = {});
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* errorText = nullptr,
                         const std::function<bool()>& beforeReplace = {});
// The same with the content written by `write` into the temporary file's descriptor, for content
// too large to hold in memory (a copy of the capture file); `write` returns false, errno set,
// when it fails.
bool writeFileAtomically(const std::filesystem::path& file, const std::function<bool(int fd)>& write,
                         std::string* errorText = nullptr, const std::function<bool()>& beforeReplace = {});

// The same inside an open folder, for code that must not be steered by links (the privileged
// trust helper): `name` is one entry of `folder`, the temporary file is created exclusively and
// never through a link, and the new file gets `mode`.
bool writeFileAtomicallyAt(int folder, const std::string& name, std::string_view bytes, mode_t mode,
                           std::string* errorText = nullptr, const std::function<bool()>& beforeReplace = {});

}  // namespace nimbra
