#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "records/CaptureProtocolDistribution.h"
#include "records/CaptureSession.h"

namespace nimbra {

// Counts over the events of one read pass that are newer than the caller's cutoff.
struct CaptureEventStatisticsDelta {
  std::unordered_set<std::string> connectionIDs;
  std::int64_t eventCount = 0;
  std::int64_t uploadBytes = 0;
  std::int64_t downloadBytes = 0;
  double lastEventTimestamp = 0;  // seconds since 1970; 0 when nothing was counted

  friend bool operator==(const CaptureEventStatisticsDelta&, const CaptureEventStatisticsDelta&) = default;
};

// Values of the summary records of one pass; a later record overwrites only the keys it has.
struct CaptureSummaryUpdate {
  std::optional<std::uint64_t> jsonlBytes;
  std::optional<std::uint64_t> pcapBytes;
  std::optional<std::uint64_t> droppedEvents;

  friend bool operator==(const CaptureSummaryUpdate&, const CaptureSummaryUpdate&) = default;
};

// What one read pass hands to the application. Only values: nothing is shared with the reader.
struct CaptureEventReadResult {
  // Newest activity first, at most 1,000; present only when asked for and changed since the
  // revision the caller knows.
  std::optional<std::vector<CaptureSession>> sessions;
  std::uint64_t sessionRevision = 0;
  // Present exactly when this pass changed the session table.
  std::optional<CaptureProtocolDistribution> protocolDistribution;
  CaptureEventStatisticsDelta statistics;
  CaptureSummaryUpdate summary;
  // Lines decoded in this pass, summary records and events without a connection included.
  std::int64_t eventCount = 0;
  // Bytes taken from the file in this pass; 0 once the reader has caught up with the writer.
  std::uint64_t bytesRead = 0;
  // The running writer's own dropped-event count, when the application gave the reader a way
  // to ask for it. Summary records carry only the count at the writer's start (always 0).
  std::optional<std::uint64_t> writerDroppedEvents;
};

}  // namespace nimbra
