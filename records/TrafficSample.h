#pragma once

#include <string>

#include "records/Date.h"

namespace nimbra {

// One point of the dashboard's live rate chart, in bytes per second. It has identity (`id`, an
// upper-case UUID text) and deliberately no value equality.
struct TrafficSample {
  std::string id;
  Date date;
  double uploadRate = 0;
  double downloadRate = 0;
};

}  // namespace nimbra
