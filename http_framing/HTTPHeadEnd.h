#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace nimbra {

// How the lines of an HTTP/1.x head end, and so where the head ends: the same for requests and
// answers, for the proxy that relays them and the reader that rebuilds them from a capture.
//
// A line ends at LF; a CR right before it belongs to the line end. RFC 9112 (section 2.2) lets a
// recipient read a bare LF as a line end, and clients, servers and other proxies do: a request in
// bare LF is one a user's own program sends to its own server. A CR anywhere else ends no line; a
// head that holds one is refused by the proxy (see ProxyRequestHead.h), never read another way.

// Where a head ends: the index just past the empty line that follows its header lines ("\n\n" or
// "\n\r\n"), searching from `from`, or none while the head is incomplete. Searching on from where
// the previous search stopped (a few bytes back, so that an empty line cut by a read is still
// found) keeps a head that trickles in byte by byte linear in its length.
std::optional<std::size_t> findHeadEnd(std::string_view buffer, std::size_t from = 0);

// How far back from the end of what was searched a resumed search must start: an empty line cut
// by a read begins at most this many bytes before it ("\n\r\n" less one byte).
inline constexpr std::size_t kHeadEndOverlap = 2;

// Where a search resumes once `searched` bytes have been searched without finding the end.
constexpr std::size_t resumedHeadEndSearch(std::size_t searched) {
  return searched > kHeadEndOverlap ? searched - kHeadEndOverlap : 0;
}

// How many line-end bytes (CR and LF) lead `bytes`. Empty lines before a start line belong to no
// message: RFC 9112 (section 2.2) asks a server to ignore at least one before a request line, and
// clients skip those between answers; every reader of heads skips them before looking for the end.
std::size_t leadingLineEndBytes(std::string_view bytes);

// The lines of a head, each without its line end, empty ones left out; the last one need not end.
std::vector<std::string_view> headLines(std::string_view head);

}  // namespace nimbra
