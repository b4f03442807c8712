#include "ui/sessions/core/SessionSearchCacheKey.h"

#include <functional>

#include "records/http/HTTPRecordHashing.h"

namespace nimbra {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the reference date of the key's activity time.
constexpr double kReferenceDateOffset = 978'307'200;

}  // namespace

SessionSearchCacheKey SessionSearchCacheKey::make(std::string_view query, const CaptureSession& session) {
  const auto streams = session.httpStreams();
  return SessionSearchCacheKey{std::string(query),
                               session.id,
                               session.displayAddress(),
                               static_cast<std::int64_t>(streams.request.size()),
                               static_cast<std::int64_t>(streams.response.size()),
                               session.eventCount,
                               timeIntervalSince1970(session.lastActivity) - kReferenceDateOffset};
}

}  // namespace nimbra

std::size_t std::hash<nimbra::SessionSearchCacheKey>::operator()(const nimbra::SessionSearchCacheKey& key) const noexcept {
  using nimbra::detail::hashCombine;
  std::size_t seed = std::hash<std::string>{}(key.query);
  hashCombine(seed, std::hash<std::string>{}(key.sessionID));
  hashCombine(seed, std::hash<std::string>{}(key.displayAddress));
  hashCombine(seed, std::hash<std::int64_t>{}(key.requestBytes));
  hashCombine(seed, std::hash<std::int64_t>{}(key.responseBytes));
  hashCombine(seed, std::hash<std::int64_t>{}(key.eventCount));
  hashCombine(seed, std::hash<double>{}(key.lastActivity));
  return seed;
}
