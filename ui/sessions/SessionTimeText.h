#pragma once

#include <string_view>

#include <QString>

#include "records/Date.h"

namespace nimbra {

// A session's time of day with seconds and without a date (the list's time column), in the
// conventions of the interface language and the local time zone.
QString sessionTimeOfDayText(Date date, std::string_view languageCode);

// A numeric date with a short time (the detail's summary line and the overview's start time).
QString sessionDateTimeText(Date date, std::string_view languageCode);

}  // namespace nimbra
