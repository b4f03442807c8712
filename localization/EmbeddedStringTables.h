#pragma once

#include <string_view>
#include <vector>

namespace nimbra {

// One string-table file as built into the program.
struct EmbeddedStringTable {
  std::string_view languageCode;
  std::string_view fileName;
  std::string_view json;
};

const std::vector<EmbeddedStringTable>& embeddedStringTables();

}  // namespace nimbra
