#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace nimbra {

// Where the head of an HTTP/1.x message ends: the index just past the empty line that follows its
// header lines, searching from `from`, or none while the head is incomplete. Searching on from
// where the previous search stopped (a few bytes back, so that an empty line cut by a read is
// still found) keeps a head that trickles in byte by byte linear in its length.

// A request head ends at CR LF CR LF alone: the proxy refuses a request with any other line end
// rather than forward what the origin might split differently.
std::optional<std::size_t> findRequestHeadEnd(std::string_view buffer, std::size_t from = 0);

// An answer head also ends at an empty line of bare line feeds ("\n\n", "\n\r\n"): clients take a
// bare LF for a line end (RFC 9112, section 2.2), so answers are read as the client read them.
std::optional<std::size_t> findResponseHeadEnd(std::string_view buffer, std::size_t from = 0);

}  // namespace nimbra
