#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/LocalProxyTarget.h"
#include "http_framing/HTTPHeadEnd.h"

namespace nimbra {

// Most bytes a client may send before its request head is complete.
inline constexpr std::size_t kRequestHeadLimitBytes = 262144;
inline constexpr std::uint16_t kDefaultConnectPort = 443;
inline constexpr std::uint16_t kDefaultHTTPPort = 80;

// True when the only control characters of a head are tabs and its line ends: LF, with or without
// a CR right before it (HTTPHeadEnd.h). A lone CR, another control character or NUL inside a line
// is refused rather than forwarded, since the origin (or any program between) might take it for a
// line end and see a header line the proxy never saw. Bytes above 0x7F are not control characters:
// field values may carry them (RFC 9110's obs-text: Latin-1 cookies and file names), and Unicode's
// own line ends (U+0085, U+2028, U+2029) are text inside a line to HTTP.
bool hasOnlyLineEndControlCharacters(std::string_view head);

// The upstream target named by a complete request head at the start of `buffer` (after any line
// ends before it), and what is sent to it. No value while the head is incomplete or when it names
// no usable target, and none for a head the proxy refuses: a control character other than a tab
// or a line end in it, a request line or a Host value that is not UTF-8 text (the proxy reads
// those itself; every other field value passes as the bytes it is), a header line that is neither
// "name:" (a token right before the colon) nor the folded continuation of the line before it (the
// first header line never is one), a host with white space or a control character, a body whose
// end cannot be told, an absolute target without an HTTP version, or a target that is neither
// "http://" nor origin form (a path, or "*" for OPTIONS).
//
// A plain-HTTP request goes on with the client's header lines as they are, except its
// Proxy-Connection and Proxy-Authorization lines (the client's connection management with the
// proxy and its credentials for it), and with no line added: Connection and Keep-Alive are the
// origin's, so keep-alive, pipelining and upgrades work as the client and the origin agree. Every
// line goes on with CR LF as its line end, whichever one the client used, so the origin reads
// the lines the proxy read. An absolute "http://" target is rewritten to origin form and keeps
// the client's HTTP version.
std::optional<LocalProxyTarget> parseRequestHead(std::string_view buffer);

// A host with an optional ":port" (an IPv6 literal in brackets); `defaultPort` when no valid port
// follows. No value for an empty text, for port 0, for an IPv6 address without brackets, or for a
// host with white space or a control character inside.
std::optional<std::pair<std::string, std::uint16_t>> parseHostPort(std::string_view text, std::uint16_t defaultPort);

// True when the client names the proxy itself (127.0.0.1, localhost or ::1 at its own port).
// The address actually connected to is checked again after resolution (DirectTCP).
bool isProxyLoopTarget(std::string_view host, std::uint16_t port, std::uint16_t proxyPort);

// The complete plain-text answer the proxy gives itself: "HTTP/1.1 <code> <message>" with a
// text/plain body "<code> <message>" and "Connection: close".
std::string makeErrorResponse(int code, std::string_view message);

inline constexpr std::string_view kConnectEstablishedResponse = "HTTP/1.1 200 Connection Established\r\n\r\n";

}  // namespace nimbra
