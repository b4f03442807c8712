#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>
#include <QUuid>

#include "records/CaptureSession.h"

namespace nimbra {

// One kind of session in the dashboard's session types donut: plain HTTP, encrypted HTTPS, or
// HTTPS whose plaintext was recorded.
struct ProtocolSlice {
  QUuid id;
  QString name;
  std::int64_t count = 0;
  QColor color;
};

// How many sessions of each kind a session list holds. A session with a recorded plaintext
// stream is plaintext whatever its port; one on port 443 without it is HTTPS; every other
// session counts as HTTP.
struct SessionTypeCounts {
  std::int64_t http = 0;
  std::int64_t https = 0;
  std::int64_t plaintext = 0;

  friend bool operator==(const SessionTypeCounts&, const SessionTypeCounts&) = default;
};
SessionTypeCounts countSessionTypes(const std::vector<CaptureSession>& sessions);

// The three slices, in the order HTTP, HTTPS, "HTTPS 明文" (looked up now); each gets a fresh id.
std::vector<ProtocolSlice> sessionTypeSlices(const SessionTypeCounts& counts);

// The divisor of every share: the sum of the counts, at least 1 (so no sessions is 0%, never a
// division by zero).
std::int64_t sliceDivisor(const std::vector<ProtocolSlice>& slices);

// count × 100 / divisor in integers, cut toward zero.
int slicePercent(std::int64_t count, std::int64_t divisor);

// "%lld%%" filled with the whole percentage: the legend's text.
QString slicePercentText(std::int64_t count, std::int64_t divisor);

// What a screen reader hears for the donut: "name percent%" per slice, joined with ", " in
// English and with "，" in every other interface language.
QString donutAccessibleLabel(const std::vector<ProtocolSlice>& slices, std::int64_t divisor,
                             std::string_view languageCode);

// Where each slice's arc runs, as fractions of the circle clockwise from the top: a slice's
// share trimmed by 0.003 at each end (so neighbours are parted by a 0.006 gap), never shorter
// than nothing.
struct DonutSegment {
  double start = 0;
  double end = 0;
};
std::vector<DonutSegment> donutSegments(const std::vector<ProtocolSlice>& slices, std::int64_t total);

}  // namespace nimbra
