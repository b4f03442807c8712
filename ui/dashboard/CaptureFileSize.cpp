#include "ui/dashboard/CaptureFileSize.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "platform/WholeShare.h"
#include "ui/kit/NimbraByteCount.h"

namespace nimbra {
namespace {

constexpr double kKilobyte = 1024.0;
constexpr double kMegabyte = 1024.0 * 1024.0;

QLocale interfaceLocale() {
  QLocale locale(QString::fromStdString(currentInterfaceLanguageCode()));
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

}  // namespace

double captureFileFill(std::uint64_t bytes, std::int64_t limitMB) {
  const double limit = limitMB > 0 ? static_cast<double>(limitMB) * kMegabyte : 1.0;
  return std::min(static_cast<double>(bytes) / limit, 1.0);
}

int captureFilePercent(std::uint64_t bytes, std::int64_t limitMB) {
  constexpr int kMegabyteShift = 20;
  std::uint64_t limit = 1;
  if (limitMB > 0) {
    const auto megabytes = static_cast<std::uint64_t>(limitMB);
    limit = megabytes > (UINT64_MAX >> kMegabyteShift) ? UINT64_MAX : megabytes << kMegabyteShift;
  }
  return static_cast<int>(wholeShare(bytes, limit));
}

QString captureFileSizeText(std::uint64_t bytes) {
  // Below a kilobyte the shared byte wording holds in either unit.
  if (bytes < 1000) return formatUnsignedByteCount(bytes);
  const QLocale locale = interfaceLocale();
  const double size = static_cast<double>(bytes);
  const double kilobytes = std::round(size / kKilobyte);
  if (size < kMegabyte && kilobytes < kKilobyte)
    return locale.toString(kilobytes, 'f', 0) + QStringLiteral(" KB");
  QString megabytes = locale.toString(std::round(size / kMegabyte * 10.0) / 10.0, 'f', 1);
  const QString point = locale.decimalPoint();
  if (megabytes.endsWith(point + QLatin1Char('0'))) megabytes.chop(point.size() + 1);
  return megabytes + QStringLiteral(" MB");
}

QString captureFileUsageText(std::uint64_t bytes, std::int64_t limitMB) {
  return qt::localizedFormat("%@ / %lld MB", captureFileSizeText(bytes), static_cast<long long>(limitMB));
}

}  // namespace nimbra
