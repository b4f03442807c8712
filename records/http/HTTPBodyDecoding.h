#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/http/NimbraHTTPBodyDecodingError.h"

namespace nimbra {

// Decoded bodies may not exceed 16 MiB (exactly 16 MiB is accepted). The cap is tested after
// every output block of every decoder, so a crafted body stops within one block of it.
inline constexpr std::size_t kDecodedBodyLimitBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kDecodeOutputBlockBytes = 32768;
inline constexpr std::size_t kZstdInputSliceBytes = 8192;

struct DecodedHTTPBody {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> codings;  // normalized names undone, in header order
};

// Undoes the codings of a "Content-Encoding" value (absent: no coding), last listed first.
HTTPBodyDecodingResult<DecodedHTTPBody> decodeContentEncoding(std::span<const std::uint8_t> body,
                                                              const std::optional<std::string>& contentEncoding);

// zlib inflate with the given window bits (31 gzip, 15 zlib, -15 raw deflate).
HTTPBodyDecodingResult<std::vector<std::uint8_t>> inflateHTTPBody(std::span<const std::uint8_t> body, int windowBits,
                                                                  std::string_view codingName);
HTTPBodyDecodingResult<std::vector<std::uint8_t>> decodeBrotliHTTPBody(std::span<const std::uint8_t> body);
// Only the first frame is decoded; bytes after it are ignored.
HTTPBodyDecodingResult<std::vector<std::uint8_t>> decodeZstdHTTPBody(std::span<const std::uint8_t> body);

}  // namespace nimbra
