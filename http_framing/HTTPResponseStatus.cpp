#include "http_framing/HTTPResponseStatus.h"

#include <algorithm>

namespace nimbra {

std::optional<int> responseStatusCode(std::string_view statusLine) {
  if (!statusLine.starts_with("HTTP/")) return std::nullopt;
  const auto space = statusLine.find(' ');
  if (space == std::string_view::npos || statusLine.size() < space + 4) return std::nullopt;
  const std::string_view digits = statusLine.substr(space + 1, 3);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (statusLine.size() > space + 4 && statusLine[space + 4] != ' ') return std::nullopt;
  const int status = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
  if (status < 100) return std::nullopt;
  return status;
}

bool isInterimStatus(int status) { return status >= 100 && status < 200 && status != kSwitchingProtocolsStatus; }

}  // namespace nimbra
