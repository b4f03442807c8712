#pragma once

#include <optional>
#include <string_view>

namespace nimbra {

inline constexpr int kSwitchingProtocolsStatus = 101;

// The status code of an answer's status line, "HTTP/x.y NNN reason": the three digits after the
// first space, followed by a space or the end of the line, 100 or more. None for anything else,
// whose framing nobody can tell.
std::optional<int> responseStatusCode(std::string_view statusLine);

// 1xx other than 101: an interim answer, after which the final answer to the same request comes.
bool isInterimStatus(int status);

}  // namespace nimbra
