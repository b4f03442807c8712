#include "ui/kit/NimbraByteCount.h"

#include <array>
#include <cmath>
#include <limits>

#include <QLocale>

#include "app/QtLocalized.h"
#include "localization/Localization.h"

namespace nimbra {
namespace {

struct Unit {
  const char* symbol;
  int fractionDigits;
};
constexpr std::array<Unit, 6> kUnits = {{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

QString numberText(double value, int fractionDigits, const QLocale& locale) {
  QString text = locale.toString(value, 'f', fractionDigits);
  if (fractionDigits > 0) {
    const QString point = locale.decimalPoint();
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(point)) text.chop(point.size());
  }
  return text;
}

}  // namespace

QString formatByteCount(std::int64_t bytes) {
  if (bytes < 1) return QStringLiteral("0 KB");
  QLocale locale(QString::fromStdString(currentInterfaceLanguageCode()));
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  if (bytes == 1) return qt::localized("1 字节");
  if (bytes < 1000) return qt::localizedFormat("%@ 字节", locale.toString(static_cast<qlonglong>(bytes)));

  std::size_t unit = 0;
  double scale = 1000.0;
  while (unit + 1 < kUnits.size() && static_cast<double>(bytes) >= scale * 1000.0) {
    scale *= 1000.0;
    ++unit;
  }
  double value = static_cast<double>(bytes) / scale;
  double factor = std::pow(10.0, kUnits[unit].fractionDigits);
  double rounded = std::round(value * factor) / factor;
  // 999,999 bytes round to 1,000 KB, which is written as the next unit.
  if (rounded >= 1000.0 && unit + 1 < kUnits.size()) {
    ++unit;
    value /= 1000.0;
    factor = std::pow(10.0, kUnits[unit].fractionDigits);
    rounded = std::round(value * factor) / factor;
  }
  return numberText(rounded, kUnits[unit].fractionDigits, locale) + QLatin1Char(' ') + QLatin1String(kUnits[unit].symbol);
}

QString formatUnsignedByteCount(std::uint64_t bytes) {
  if (bytes == 0) return QStringLiteral("0 KB");
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return formatByteCount(static_cast<std::int64_t>(bytes > largest ? largest : bytes));
}

}  // namespace nimbra
