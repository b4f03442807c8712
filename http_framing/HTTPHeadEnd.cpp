#include "http_framing/HTTPHeadEnd.h"

namespace nimbra {
namespace {

constexpr std::string_view kRequestHeadTerminator = "\r\n\r\n";

}  // namespace

std::optional<std::size_t> findRequestHeadEnd(std::string_view buffer, std::size_t from) {
  if (from >= buffer.size()) return std::nullopt;
  const auto found = buffer.find(kRequestHeadTerminator, from);
  if (found == std::string_view::npos) return std::nullopt;
  return found + kRequestHeadTerminator.size();
}

std::optional<std::size_t> findResponseHeadEnd(std::string_view buffer, std::size_t from) {
  for (std::size_t i = buffer.find('\n', from); i != std::string_view::npos; i = buffer.find('\n', i + 1)) {
    if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return i + 2;
    if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') return i + 3;
  }
  return std::nullopt;
}

}  // namespace nimbra
