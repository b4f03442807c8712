#include "app/PathWords.h"

#include "engine/PathRefusalText.h"

namespace nimbra {

std::string PathWords::displayed(const std::filesystem::path& path) {
  return PathRefusalText::displayedPath(path);
}

std::string PathWords::systemReason(int systemError, const std::filesystem::path& path) {
  return PathRefusalText::systemReason(systemError, path, path);
}

}  // namespace nimbra
