#include "ui/dashboard/ProtocolSlice.h"

#include <algorithm>

#include "app/QtLocalized.h"
#include "platform/WholeShare.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {
namespace {

constexpr std::int64_t kHttpsPort = 443;
constexpr double kSegmentInset = 0.003;

}  // namespace

SessionTypeCounts countSessionTypes(const std::vector<CaptureSession>& sessions) {
  SessionTypeCounts counts;
  for (const auto& session : sessions) {
    if (session.hasPlaintextStream) ++counts.plaintext;
    else if (session.port == kHttpsPort) ++counts.https;
  }
  counts.http = std::max<std::int64_t>(0, static_cast<std::int64_t>(sessions.size()) - counts.plaintext - counts.https);
  return counts;
}

std::vector<ProtocolSlice> sessionTypeSlices(const SessionTypeCounts& counts) {
  return {
      {QUuid::createUuid(), QStringLiteral("HTTP"), counts.http, nimbraGreen()},
      {QUuid::createUuid(), QStringLiteral("HTTPS"), counts.https, withOpacity(nimbraGreen(), 0.48)},
      {QUuid::createUuid(), qt::localized("HTTPS 明文"), counts.plaintext, nimbraCoral()},
  };
}

std::int64_t sliceDivisor(const std::vector<ProtocolSlice>& slices) {
  std::int64_t total = 0;
  for (const auto& slice : slices) total += slice.count;
  return std::max<std::int64_t>(total, 1);
}

int slicePercent(std::int64_t count, std::int64_t divisor) {
  return static_cast<int>(wholeShare(static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)),
                                     static_cast<std::uint64_t>(std::max<std::int64_t>(divisor, 1))));
}

QString slicePercentText(std::int64_t count, std::int64_t divisor) {
  return qt::localizedFormat("%lld%%", slicePercent(count, divisor));
}

QString donutAccessibleLabel(const std::vector<ProtocolSlice>& slices, std::int64_t divisor,
                             std::string_view languageCode) {
  QStringList items;
  for (const auto& slice : slices)
    items << slice.name + QLatin1Char(' ') + QString::number(slicePercent(slice.count, divisor)) + QLatin1Char('%');
  return items.join(languageCode == "en" ? QStringLiteral(", ") : QStringLiteral("，"));
}

std::vector<DonutSegment> donutSegments(const std::vector<ProtocolSlice>& slices, std::int64_t total) {
  const double divisor = static_cast<double>(std::max<std::int64_t>(total, 1));
  std::vector<DonutSegment> segments;
  std::int64_t before = 0;
  for (const auto& slice : slices) {
    const double start = static_cast<double>(before) / divisor;
    before += slice.count;
    const double end = static_cast<double>(before) / divisor;
    segments.push_back({start + kSegmentInset, std::max(start + kSegmentInset, end - kSegmentInset)});
  }
  return segments;
}

}  // namespace nimbra
