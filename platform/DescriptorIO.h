#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbra {

// Writes every byte, going on after short writes and interruptions; false on any other error.
bool writeAll(int descriptor, std::string_view bytes);

// Reads until the end of the descriptor; false when there is more than `limit` bytes (the rest is
// left unread) or on a read error.
bool readAtMost(int descriptor, std::size_t limit, std::string& contents);

}  // namespace nimbra
