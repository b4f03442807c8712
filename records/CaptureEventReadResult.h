#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "records/CaptureFileReadError.h"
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
  // The pass stopped at its 2 MiB limit, so the file may hold more than was read.
  bool moreToRead = false;
  // The caller asked for the session list but agreed to wait while the reader is behind, and
  // this pass did not reach the end of the file: no list came, it comes with a later pass.
  bool sessionsDeferred = false;
  // The file read before was replaced, or cut short by someone other than this process's capture
  // writer: this pass started again at the new file's start, forgot every session read from the
  // old one (so `sessions` holds only the new file's) and counted every event of the new file
  // whatever the cutoff, since none of them was counted before.
  bool fileReplaced = false;
  // The running writer's own dropped-event count, when the application gave the reader a way
  // to ask for it. Summary records carry only the count at the writer's start (always 0).
  std::optional<std::uint64_t> writerDroppedEvents;
  // Set when this pass could not read the file (refused, missing, not a regular file, or a read
  // that failed): nothing was read, and the sessions and position kept from earlier passes stay.
  std::optional<CaptureFileReadError> readError;
};

}  // namespace nimbra
