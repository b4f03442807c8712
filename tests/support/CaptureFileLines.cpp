#include "tests/support/CaptureFileLines.h"

#include <fstream>
#include <sstream>

namespace nimbra::testing {

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> captureFileLines(const std::filesystem::path& path) {
  const std::string content = readWholeFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const auto end = content.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<nlohmann::json> captureFileRecords(const std::filesystem::path& path) {
  std::vector<nlohmann::json> records;
  for (const auto& line : captureFileLines(path)) {
    records.push_back(nlohmann::json::parse(line, nullptr, false));
    if (records.back().is_discarded()) records.back() = nullptr;
  }
  return records;
}

}  // namespace nimbra::testing
