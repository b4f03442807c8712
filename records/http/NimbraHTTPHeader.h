#pragma once

#include <string>

namespace nimbra {

// One header line of a parsed message: the text before the first ":" and the text after it, both
// trimmed of blanks. Repeated names stay separate entries.
struct NimbraHTTPHeader {
  std::string name;
  std::string value;

  bool operator==(const NimbraHTTPHeader&) const = default;
};

}  // namespace nimbra
