#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/CaptureSession.h"

namespace nimbra {

// What the parse of the selected session's HTTP transactions depends on: another session, or new
// bytes, events or truncation of the same one, start a new parse; nothing else does.
struct SessionInspectionRequest {
  std::string sessionID;
  std::int64_t requestBytes = 0;   // of the searched request stream
  std::int64_t responseBytes = 0;  // of the searched response stream
  std::int64_t eventCount = 0;
  bool truncated = false;

  // None without a session.
  static std::optional<SessionInspectionRequest> of(const std::optional<CaptureSession>& session) {
    if (!session) return std::nullopt;
    const auto streams = session->httpStreams();
    return SessionInspectionRequest{session->id, static_cast<std::int64_t>(streams.request.size()),
                                    static_cast<std::int64_t>(streams.response.size()), session->eventCount,
                                    session->truncated};
  }

  friend bool operator==(const SessionInspectionRequest&, const SessionInspectionRequest&) = default;
};

}  // namespace nimbra
