#include "ui/sessions/core/SessionSearchEngine.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "ui/sessions/core/SessionProtocolFilter.h"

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
  filterSessionsByProtocol(sessions, filter, results);
  return results;
}

void filterSessionsByProtocol(const std::vector<CaptureSession>& sessions, std::string_view filter,
                              std::vector<SessionSearchResult>& into) {
  std::size_t count = 0;
  for (const auto& session : sessions) {
    if (!sessionPassesProtocolFilter(session, filter)) continue;
    if (count < into.size()) {
      into[count].session = session;
      into[count].matches = {};
    } else {
      into.push_back(SessionSearchResult{session, {}});
    }
    ++count;
  }
  into.erase(into.begin() + static_cast<std::ptrdiff_t>(count), into.end());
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

namespace {

// What one worker of a pass found in its share of the sessions.
struct SearchShare {
  std::vector<SessionSearchResult> results;
  SessionSearchMatchCache cache;
  bool wasCancelled = false;
};

void searchShare(const std::vector<CaptureSession>& sessions, std::size_t begin, std::size_t end,
                 std::string_view query, const SessionTextMatcher& matcher, std::string_view filter,
                 std::size_t maximumBytes, const SessionSearchMatchCache& previous, const std::stop_token& stop,
                 SearchShare& share) {
  share.results.reserve(end - begin);
  share.cache.reserve(end - begin);
  for (std::size_t index = begin; index < end; ++index) {
    if ((index - begin) % kSessionSearchCancellationStride == 0 && stop.stop_requested()) {
      share.wasCancelled = true;
      return;
    }
    const CaptureSession& session = sessions[index];
    if (!sessionPassesProtocolFilter(session, filter)) continue;
    auto key = SessionSearchCacheKey::make(query, session);
    const auto cached = previous.find(key);
    const SessionSearchMatches matches =
        cached != previous.end() ? cached->second : sessionMatchLocations(session, matcher, maximumBytes);
    share.cache.emplace(std::move(key), matches);
    if (!matches.empty()) share.results.push_back(SessionSearchResult{session, matches});
  }
}

// A pass over a full list folds up to 128 MiB of text; a few workers share it so a new query
// answers quickly. Short lists are not worth a thread.
std::size_t searchWorkerCount(std::size_t sessionCount) {
  constexpr std::size_t kMostWorkers = 4;
  constexpr std::size_t kSessionsPerWorker = 64;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(sessionCount / kSessionsPerWorker, 1, std::min(kMostWorkers, cores));
}

}  // namespace

SessionSearchOutput runSessionSearch(const std::vector<CaptureSession>& sessions, std::string_view query,
                                     std::string_view filter, std::size_t maximumBytes,
                                     const SessionSearchMatchCache& previous, std::stop_token stop) {
  const SessionTextMatcher matcher(query);
  const std::size_t count = sessions.size();
  const std::size_t workers = searchWorkerCount(count);
  std::vector<SearchShare> shares(workers);
  {
    std::vector<std::jthread> threads;
    for (std::size_t worker = 1; worker < workers; ++worker) {
      threads.emplace_back([&, worker] {
        searchShare(sessions, count * worker / workers, count * (worker + 1) / workers, query, matcher, filter,
                    maximumBytes, previous, stop, shares[worker]);
      });
    }
    searchShare(sessions, 0, count / workers, query, matcher, filter, maximumBytes, previous, stop, shares[0]);
  }
  SessionSearchOutput output;
  for (const auto& share : shares) {
    if (share.wasCancelled) return SessionSearchOutput{{}, {}, true};
  }
  const std::size_t room = std::min(count, kListedSessionLimit);
  output.results.reserve(room);
  output.cache.reserve(room);
  for (auto& share : shares) {
    std::move(share.results.begin(), share.results.end(), std::back_inserter(output.results));
    output.cache.merge(share.cache);
  }
  return output;
}

}  // namespace nimbra
