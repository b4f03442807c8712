#pragma once

#include <optional>
#include <string_view>

namespace nimbra {

// The status numbers whose meaning for framing RFC 9110 and 9112 fix, named once for the proxy
// and the reader alike.
inline constexpr int kFirstStatus = 100;               // the lowest three-digit status there is
inline constexpr int kSwitchingProtocolsStatus = 101;  // the connection carries another protocol after it
inline constexpr int kFirstFinalStatus = 200;          // below it, 1xx: informational answers
inline constexpr int kNoContentStatus = 204;
inline constexpr int kNotModifiedStatus = 304;

// The status code of an answer's status line, "HTTP/x.y NNN reason": the three digits after the
// first space, followed by a space or the end of the line, 100 or more. None for anything else,
// whose framing nobody can tell.
std::optional<int> responseStatusCode(std::string_view statusLine);

// 1xx: an answer that ends with its head; the request it answers is still waiting for more.
bool isInformationalStatus(int status);

// 1xx other than 101: an interim answer, after which the final answer to the same request comes.
bool isInterimStatus(int status);

}  // namespace nimbra
