#include "ui/sessions/SessionTimeText.h"

#include <cmath>

#include <QDateTime>
#include <QLocale>

namespace nimbra {

namespace {

QLocale localeOf(std::string_view languageCode) {
  return QLocale(QString::fromUtf8(languageCode.data(), static_cast<qsizetype>(languageCode.size())));
}

QDateTime localDateTime(Date date) {
  const double milliseconds = std::floor(timeIntervalSince1970(date) * 1000.0);
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds));
}

}  // namespace

QString sessionTimeOfDayText(Date date, std::string_view languageCode) {
  const QLocale locale = localeOf(languageCode);
  // The locale's short time with the seconds after the minutes: "HH:mm:ss", "h:mm:ss AP",
  // "AP h:mm:ss". (Its long time names the time zone, and in some languages spells the units.)
  QString format = locale.timeFormat(QLocale::ShortFormat);
  const auto minutes = format.indexOf(QStringLiteral("mm"));
  if (minutes >= 0 && !format.contains(QLatin1Char('s'))) format.insert(minutes + 2, QStringLiteral(":ss"));
  return locale.toString(localDateTime(date).time(), format);
}

QString sessionDateTimeText(Date date, std::string_view languageCode) {
  return localeOf(languageCode).toString(localDateTime(date), QLocale::ShortFormat);
}

}  // namespace nimbra
