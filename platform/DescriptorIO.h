#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra {

// Writes every byte, going on after short writes and interruptions; false on any other error.
bool writeAll(int descriptor, std::string_view bytes);

// Reads until the end of the descriptor; false when there is more than `limit` bytes (the rest is
// left unread) or on a read error.
bool readAtMost(int descriptor, std::size_t limit, std::string& contents);

// Where the symbolic link open as `link` (O_PATH | O_NOFOLLOW) leads, as written in it; none, errno
// set, when it cannot be read.
std::optional<std::string> readLinkTarget(int link);

}  // namespace nimbra
