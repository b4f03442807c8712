#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/CaptureSession.h"

namespace nimbra {

// Where a search text was found in a session: in its display address, or in the leading bytes
// of what it sent to the server or received from it.
enum class SessionSearchMatchLocation : std::uint8_t { address = 1, requestContent = 2, responseContent = 4 };

// A set of match locations.
class SessionSearchMatches {
 public:
  SessionSearchMatches() = default;
  SessionSearchMatches(std::initializer_list<SessionSearchMatchLocation> locations) {
    for (const auto location : locations) insert(location);
  }

  void insert(SessionSearchMatchLocation location) { bits_ |= static_cast<std::uint8_t>(location); }
  bool contains(SessionSearchMatchLocation location) const {
    return (bits_ & static_cast<std::uint8_t>(location)) != 0;
  }
  bool empty() const { return bits_ == 0; }

  friend bool operator==(const SessionSearchMatches&, const SessionSearchMatches&) = default;

 private:
  std::uint8_t bits_ = 0;
};

// One row of the session list: a copy of the session and where the search text was found in
// it (empty when no search text is active).
struct SessionSearchResult {
  CaptureSession session;
  SessionSearchMatches matches;

  const std::string& id() const { return session.id; }
};

// A list of rows handed from the page's state to the session list without a copy; never changed
// once shared.
using SharedSessionSearchResults = std::shared_ptr<const std::vector<SessionSearchResult>>;

}  // namespace nimbra
