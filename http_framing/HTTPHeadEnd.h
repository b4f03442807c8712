#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace nimbra {

// Where the head of an HTTP/1.x message ends: the index just past the empty line that follows its
// header lines, searching from `from`, or none while the head is incomplete. Searching on from
// where the previous search stopped (a few bytes back, so that an empty line cut by a read is
// still found) keeps a head that trickles in byte by byte linear in its length.

// How far back from the end of what was searched a resumed search must start: an empty line cut
// by a read begins at most this many bytes before it (CR LF CR LF less one byte; "\n\r\n" less
// one byte for answers, whose bare-LF empty lines are shorter still).
inline constexpr std::size_t kRequestHeadEndOverlap = 3;
inline constexpr std::size_t kResponseHeadEndOverlap = 2;

// Where a search resumes once `searched` bytes have been searched without finding the end.
constexpr std::size_t resumedHeadEndSearch(std::size_t searched, std::size_t overlap) {
  return searched > overlap ? searched - overlap : 0;
}

// A request head ends at CR LF CR LF alone: the proxy refuses a request with any other line end
// rather than forward what the origin might split differently.
std::optional<std::size_t> findRequestHeadEnd(std::string_view buffer, std::size_t from = 0);

// An answer head also ends at an empty line of bare line feeds ("\n\n", "\n\r\n"): clients take a
// bare LF for a line end (RFC 9112, section 2.2), so answers are read as the client read them.
std::optional<std::size_t> findResponseHeadEnd(std::string_view buffer, std::size_t from = 0);

}  // namespace nimbra
