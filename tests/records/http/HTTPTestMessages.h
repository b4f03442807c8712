#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/http/NimbraHTTPMessage.h"
#include "tests/support/Gzip.h"

namespace nimbra::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

inline NimbraHTTPMessage httpResponse(std::vector<NimbraHTTPHeader> headers, std::vector<std::uint8_t> body,
                                      bool complete = true, bool truncated = false) {
  return {NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK", std::move(headers), std::move(body), complete,
          truncated};
}

inline NimbraHTTPMessage httpRequest(std::vector<NimbraHTTPHeader> headers, std::vector<std::uint8_t> body,
                                     bool complete = true, bool truncated = false) {
  return {NimbraHTTPMessage::Kind::request, "POST /submit HTTP/1.1", std::move(headers), std::move(body), complete,
          truncated};
}

}  // namespace nimbra::testing
