#pragma once

#include <cstdint>
#include <string>

namespace nimbra {

// What the session list is filtered by: the trimmed debounced search text, the protocol filter
// and the revision of the model's session list. A change of any of them restarts the filtering;
// a result is stored only while the request that started it is still the current one.
struct SessionListFilterRequest {
  std::string query;
  std::string protocolFilter;
  std::uint64_t sessionRevision = 0;

  friend bool operator==(const SessionListFilterRequest&, const SessionListFilterRequest&) = default;
};

}  // namespace nimbra
