#include "tests/support/Gzip.h"

#include <zlib.h>

namespace nimbra::testing {

std::vector<std::uint8_t> gzipped(std::span<const std::uint8_t> input, int level) {
  constexpr int kGzipWindowBits = 31;  // 15 bits of window, with the gzip header
  constexpr int kMemoryLevel = 9;
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(input.size())) + 64);
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::vector<std::uint8_t> gzipped(std::string_view input, int level) {
  return gzipped(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), level);
}

}  // namespace nimbra::testing
