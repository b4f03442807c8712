#include "engine/CaptureLine.h"

namespace nimbra {

std::optional<std::string> encodeCaptureRecordLine(const CaptureRecord&) { return std::nullopt; }
std::optional<std::string> encodeCaptureEventLine(const CaptureEventRecord&) { return std::nullopt; }
CaptureRecord makeCaptureSummaryRecord(double, std::uint64_t, std::uint64_t, std::uint64_t, std::uint16_t) { return {}; }
double captureTimestampNow() { return 0; }

}  // namespace nimbra
