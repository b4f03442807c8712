#pragma once

#include <cstddef>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/CaptureSession.h"
#include "ui/sessions/core/SessionSearchCacheKey.h"
#include "ui/sessions/core/SessionSearchResult.h"
#include "ui/sessions/core/SessionTextMatcher.h"

namespace nimbra {

// Where each searched session matched, under the query of the pass that searched it.
using SessionSearchMatchCache = std::unordered_map<SessionSearchCacheKey, SessionSearchMatches>;

// What one content search pass hands back. A cancelled pass has no results and an empty cache.
struct SessionSearchOutput {
  std::vector<SessionSearchResult> results;
  SessionSearchMatchCache cache;
  bool wasCancelled = false;
};

// How many sessions a pass searches between two looks at its stop token.
inline constexpr std::size_t kSessionSearchCancellationStride = 16;

// The list without a search text: every session that passes the protocol filter, in the given
// order, with no match locations.
std::vector<SessionSearchResult> filterSessionsByProtocol(const std::vector<CaptureSession>& sessions,
                                                          std::string_view filter);
// The same list written over `into`, whose rows and their texts are reused where they exist.
void filterSessionsByProtocol(const std::vector<CaptureSession>& sessions, std::string_view filter,
                              std::vector<SessionSearchResult>& into);

// One content search pass: the sessions that pass the protocol filter and contain the query in
// their display address or in the first `maximumBytes` of either searched stream, in the given
// order, each with where it matched. Sessions whose key is in `previous` are not searched again.
// The returned cache holds one entry per session that passed the filter, and nothing else.
// Runs on the caller's thread, sharing a long list with up to three threads of its own that it
// joins before it returns; each looks at `stop` before every 16th session of its share.
SessionSearchOutput runSessionSearch(const std::vector<CaptureSession>& sessions, std::string_view query,
                                     std::string_view filter, std::size_t maximumBytes,
                                     const SessionSearchMatchCache& previous, std::stop_token stop = {});

// Where one session contains the query: its display address, and the first `maximumBytes` of
// each searched stream read as UTF-8 (a character cut at the limit reads as U+FFFD). The
// searched streams are the plaintext ones once decrypted plaintext was recorded, else the
// transport ones.
SessionSearchMatches sessionMatchLocations(const CaptureSession& session, const SessionTextMatcher& matcher,
                                           std::size_t maximumBytes);

}  // namespace nimbra
