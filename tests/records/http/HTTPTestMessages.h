#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "records/http/NimbraHTTPMessage.h"

namespace nimbra::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The gzip form of `input`, made with zlib.
inline std::vector<std::uint8_t> gzipped(const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(input.size())) + 64);
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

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
