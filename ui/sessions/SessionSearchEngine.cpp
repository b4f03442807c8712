#include "ui/sessions/SessionSearchEngine.h"

#include <algorithm>

#include "ui/sessions/SessionProtocolFilter.h"

namespace nimbra {

namespace {

// The session list holds at most this many sessions; the result and the cache are sized for it.
constexpr std::size_t kListedSessionLimit = 1000;

std::string_view leadingBytes(const SharedBytes& stream, std::size_t maximumBytes) {
  return stream.view().substr(0, std::min(maximumBytes, stream.size()));
}

}  // namespace

std::vector<SessionSearchResult> filterSessionsByProtocol(const std::vector<CaptureSession>& sessions,
                                                          std::string_view filter) {
  std::vector<SessionSearchResult> results;
  results.reserve(std::min(sessions.size(), kListedSessionLimit));
  for (const auto& session : sessions) {
    if (sessionPassesProtocolFilter(session, filter)) results.push_back(SessionSearchResult{session, {}});
  }
  return results;
}

SessionSearchMatches sessionMatchLocations(const CaptureSession& session, const SessionTextMatcher& matcher,
                                           std::size_t maximumBytes) {
  SessionSearchMatches matches;
  if (matcher.matches(session.displayAddress())) matches.insert(SessionSearchMatchLocation::address);
  const auto streams = session.httpStreams();
  if (matcher.matches(leadingBytes(streams.request, maximumBytes)))
    matches.insert(SessionSearchMatchLocation::requestContent);
  if (matcher.matches(leadingBytes(streams.response, maximumBytes)))
    matches.insert(SessionSearchMatchLocation::responseContent);
  return matches;
}

SessionSearchOutput runSessionSearch(const std::vector<CaptureSession>& sessions, std::string_view query,
                                     std::string_view filter, std::size_t maximumBytes,
                                     const SessionSearchMatchCache& previous, std::stop_token stop) {
  SessionSearchOutput output;
  const SessionTextMatcher matcher(query);
  const std::size_t room = std::min(sessions.size(), kListedSessionLimit);
  output.results.reserve(room);
  output.cache.reserve(room);
  for (std::size_t index = 0; index < sessions.size(); ++index) {
    if (index % kSessionSearchCancellationStride == 0 && stop.stop_requested()) return SessionSearchOutput{{}, {}, true};
    const CaptureSession& session = sessions[index];
    if (!sessionPassesProtocolFilter(session, filter)) continue;
    auto key = SessionSearchCacheKey::make(query, session);
    const auto cached = previous.find(key);
    const SessionSearchMatches matches =
        cached != previous.end() ? cached->second : sessionMatchLocations(session, matcher, maximumBytes);
    output.cache.emplace(std::move(key), matches);
    if (!matches.empty()) output.results.push_back(SessionSearchResult{session, matches});
  }
  return output;
}

}  // namespace nimbra
