#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "records/CaptureEventReadResult.h"

namespace nimbra {

// Running totals of everything captured, kept across rotations of the capture file and across
// launches; only clearing the captured data empties them.
struct RetainedCaptureStatistics {
  std::unordered_set<std::string> connectionIDs;
  std::int64_t eventCount = 0;
  std::int64_t uploadBytes = 0;
  std::int64_t downloadBytes = 0;
  // Largest timestamp counted (seconds since 1970); after a clear, the moment of the clear.
  double lastEventTimestamp = 0;

  // Adds one read pass's counts; a delta without events changes nothing.
  void merge(const CaptureEventStatisticsDelta& delta);

  // One JSON object with exactly "connectionIDs", "eventCount", "uploadBytes", "downloadBytes"
  // and "lastEventTimestamp".
  std::string encodeJson() const;
  // Needs all five keys with their types; other keys are ignored.
  static std::optional<RetainedCaptureStatistics> decodeJson(std::string_view json);

  friend bool operator==(const RetainedCaptureStatistics&, const RetainedCaptureStatistics&) = default;
};

}  // namespace nimbra
