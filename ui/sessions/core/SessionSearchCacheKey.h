#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/CaptureSession.h"

namespace nimbra {

// Key of the content search's match cache: the query and everything of a session that a match
// depends on. Any new event changes the event count and the last activity, so a session that
// changed is searched again while the others keep their cached locations.
struct SessionSearchCacheKey {
  std::string query;
  std::string sessionID;
  std::string displayAddress;
  std::int64_t requestBytes = 0;
  std::int64_t responseBytes = 0;
  std::int64_t eventCount = 0;
  double lastActivity = 0;  // seconds since 2001-01-01 00:00:00 UTC

  static SessionSearchCacheKey make(std::string_view query, const CaptureSession& session);

  friend bool operator==(const SessionSearchCacheKey&, const SessionSearchCacheKey&) = default;
};

}  // namespace nimbra

template <>
struct std::hash<nimbra::SessionSearchCacheKey> {
  std::size_t operator()(const nimbra::SessionSearchCacheKey& key) const noexcept;
};
