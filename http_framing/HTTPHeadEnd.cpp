#include "http_framing/HTTPHeadEnd.h"

namespace nimbra {

std::optional<std::size_t> findHeadEnd(std::string_view buffer, std::size_t from) {
  for (std::size_t i = buffer.find('\n', from); i != std::string_view::npos; i = buffer.find('\n', i + 1)) {
    if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return i + 2;
    if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') return i + 3;
  }
  return std::nullopt;
}

std::size_t leadingLineEndBytes(std::string_view bytes) {
  const auto first = bytes.find_first_not_of("\r\n");
  return first == std::string_view::npos ? bytes.size() : first;
}

std::vector<std::string_view> headLines(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const auto end = head.find('\n');
    std::string_view line = head.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace nimbra
