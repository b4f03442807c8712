#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nimbra::testing {

// The whole content of a file (empty when it cannot be read).
std::string readWholeFile(const std::filesystem::path& path);

// The lines of a capture file, each without its line feed. A last piece without a line feed is
// returned too, so a test sees a torn line.
std::vector<std::string> captureFileLines(const std::filesystem::path& path);

// Every line parsed as JSON; a line that does not parse becomes a JSON null.
std::vector<nlohmann::json> captureFileRecords(const std::filesystem::path& path);

}  // namespace nimbra::testing
