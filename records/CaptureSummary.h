#pragma once

#include <cstdint>

namespace nimbra {

// What the dashboard shows about the capture file: its size as last read, and the packet-capture
// bytes and dropped events of the newest summary record.
struct CaptureSummary {
  std::uint64_t jsonlBytes = 0;
  std::uint64_t pcapBytes = 0;
  std::uint64_t droppedEvents = 0;

  friend bool operator==(const CaptureSummary&, const CaptureSummary&) = default;
};

}  // namespace nimbra
