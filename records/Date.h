#pragma once

#include <chrono>

namespace nimbra {

// A point in wall-clock time with sub-second precision. Capture records carry seconds since
// 1970 as a double, so the same representation keeps every recorded time exact.
using Date = std::chrono::sys_time<std::chrono::duration<double>>;

inline Date dateFromTimeIntervalSince1970(double seconds) { return Date(std::chrono::duration<double>(seconds)); }

inline double timeIntervalSince1970(Date date) { return date.time_since_epoch().count(); }

inline Date currentDate() {
  return std::chrono::time_point_cast<std::chrono::duration<double>>(std::chrono::system_clock::now());
}

}  // namespace nimbra
