#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <time.h>
#include <sys/resource.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "localization/Localization.h"
#include "records/http/HTTPBodyDecoding.h"
#include "records/http/HTTPText.h"

namespace nimbra {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Source = std::function<std::size_t(std::uint8_t*, std::size_t)>;  // fills, returns count; 0 at end

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A source of `total` zero bytes, handed out in pieces so a bomb never exists uncompressed.
Source zeros(std::size_t total) {
  return [remaining = total](std::uint8_t* out, std::size_t room) mutable {
    const std::size_t n = std::min(room, remaining);
    std::memset(out, 0, n);
    remaining -= n;
    return n;
  };
}
Source bytesSource(const Bytes& bytes) {
  return [&bytes, offset = std::size_t{0}](std::uint8_t* out, std::size_t room) mutable {
    const std::size_t n = std::min(room, bytes.size() - offset);
    std::memcpy(out, bytes.data() + offset, n);
    offset += n;
    return n;
  };
}

constexpr std::size_t kPiece = 1 << 20;

// windowBits 31: gzip, 15: zlib, -15: raw deflate.
Bytes deflateWith(Source source, int windowBits, int level = 9) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out, in(kPiece), block(kPiece);
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t n = source(in.data(), in.size());
    if (n == 0) flush = Z_FINISH;
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = block.data();
      stream.avail_out = static_cast<uInt>(block.size());
      deflate(&stream, flush);
      out.insert(out.end(), block.data(), block.data() + (block.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}
Bytes deflateWith(const Bytes& bytes, int windowBits) { return deflateWith(bytesSource(bytes), windowBits); }

Bytes brotliWith(Source source, int quality = 5) {
  const std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> state(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, quality);
  Bytes out, in(kPiece), block(kPiece);
  bool finishing = false;
  while (true) {
    std::size_t n = source(in.data(), in.size());
    if (n == 0) finishing = true;
    const std::uint8_t* nextIn = in.data();
    do {
      std::size_t availableOut = block.size();
      std::uint8_t* nextOut = block.data();
      BrotliEncoderCompressStream(state.get(), finishing ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS, &n,
                                  &nextIn, &availableOut, &nextOut, nullptr);
      out.insert(out.end(), block.data(), nextOut);
    } while (n > 0 || BrotliEncoderHasMoreOutput(state.get()));
    if (finishing && BrotliEncoderIsFinished(state.get())) return out;
  }
}
Bytes brotliWith(const Bytes& bytes) { return brotliWith(bytesSource(bytes)); }

Bytes zstdWith(Source source, int level = 3) {
  const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
  Bytes out, in(kPiece), block(ZSTD_CStreamOutSize());
  while (true) {
    const std::size_t n = source(in.data(), in.size());
    const auto mode = n == 0 ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer input{in.data(), n, 0};
    std::size_t remaining;
    do {
      ZSTD_outBuffer output{block.data(), block.size(), 0};
      remaining = ZSTD_compressStream2(context.get(), &output, &input, mode);
      out.insert(out.end(), block.data(), block.data() + output.pos);
    } while (mode == ZSTD_e_end ? remaining != 0 : input.pos < input.size);
    if (mode == ZSTD_e_end) return out;
  }
}
Bytes zstdWith(const Bytes& bytes) { return zstdWith(bytesSource(bytes)); }

// A zstd frame of RLE blocks written by hand: 4 bytes of input per 128 KiB of output, all of it
// in the first 8 KiB input slice when `blocks` is small enough.
Bytes zstdRunLengthBomb(std::size_t blocks) {
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};
  constexpr std::uint32_t kBlockSize = 128 * 1024;
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::uint32_t header = (i + 1 == blocks ? 1u : 0u) | (1u << 1) | (kBlockSize << 3);
    frame.insert(frame.end(), {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
                               static_cast<std::uint8_t>(header >> 16), 0x41});
  }
  return frame;
}

Bytes sampleText(std::size_t size) {
  Bytes out;
  const std::string line = "{\"id\": 12345, \"name\": \"Nimbra 示例\", \"ok\": true}\n";
  while (out.size() < size) out.insert(out.end(), line.begin(), line.end());
  out.resize(size);
  return out;
}

std::string errorText(const HTTPBodyDecodingResult<DecodedHTTPBody>& result) {
  return result ? "ok" : result.error().description();
}

TEST(HTTPBodyDecoding, HeaderValuesWithoutCodingsReturnTheBodyUnchanged) {
  const Bytes body = bytesOf("plain");
  for (const std::optional<std::string>& header :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" , ,\t"),
        std::optional<std::string>("identity"), std::optional<std::string>(" IDENTITY ,")}) {
    const auto result = decodeContentEncoding(body, header);
    ASSERT_TRUE(result) << header.value_or("(none)");
    EXPECT_EQ(result.value().bytes, body);
    EXPECT_TRUE(result.value().codings.empty());
  }
}

TEST(HTTPBodyDecoding, EveryCodingRoundTripsFromItsOwnEncoder) {
  const Bytes original = sampleText(100000);
  struct Case {
    const char* header;
    Bytes encoded;
    std::vector<std::string> codings;
  };
  const std::vector<Case> cases = {
      {"gzip", deflateWith(original, 31), {"gzip"}},
      {" X-GZIP ", deflateWith(original, 31), {"x-gzip"}},
      {"deflate", deflateWith(original, 15), {"deflate"}},
      {"Deflate", deflateWith(original, -15), {"deflate"}},
      {"br", brotliWith(original), {"br"}},
      {"zstd", zstdWith(original), {"zstd"}},
      {"gzip, identity", deflateWith(original, 31), {"gzip"}},
      {"gzip, br", brotliWith(deflateWith(original, 31)), {"gzip", "br"}},
      {"zstd,\u2003deflate", deflateWith(zstdWith(original), 15), {"zstd", "deflate"}},
  };
  for (const auto& c : cases) {
    const auto result = decodeContentEncoding(c.encoded, std::string(c.header));
    ASSERT_TRUE(result) << c.header << ": " << result.error().description();
    EXPECT_EQ(result.value().bytes, original) << c.header;
    EXPECT_EQ(result.value().codings, c.codings) << c.header;
  }
}

TEST(HTTPBodyDecoding, FailuresNameTheCodingInTheirText) {
  const Bytes original = sampleText(50000);
  const Bytes gzip = deflateWith(original, 31);
  const Bytes zstd = zstdWith(original);
  const Bytes cutGzip(gzip.begin(), gzip.begin() + static_cast<long>(gzip.size() / 2));
  const Bytes cutZstd(zstd.begin(), zstd.end() - 3);
  const Bytes cutBrotli = [&] {
    Bytes b = brotliWith(original);
    b.resize(b.size() / 2);
    return b;
  }();
  struct Case {
    const char* header;
    Bytes body;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"gzip", cutGzip, "gzip 数据不完整或格式无效"},
      {"gzip", Bytes{}, "gzip 数据不完整或格式无效"},
      {"deflate", Bytes{}, "deflate 数据不完整或格式无效"},
      {"zstd", Bytes{}, "zstd 数据不完整或格式无效"},
      {"deflate", gzip, "deflate 数据不完整或格式无效"},
      {"zstd", cutZstd, "zstd 数据不完整或格式无效"},
      {"br", cutBrotli, "br 数据不完整或格式无效"},
      {"BR", bytesOf("not brotli at all"), "br 数据不完整或格式无效"},
      {"compress", gzip, "暂不支持 compress 自动解压"},
      // The unknown coding is met first (codings are undone from the last), gzip is never tried.
      {"gzip, compress", cutGzip, "暂不支持 compress 自动解压"},
      // Listed in the wrong order: brotli is tried on gzip bytes.
      {"br, gzip", brotliWith(deflateWith(original, 31)), "gzip 数据不完整或格式无效"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorText(decodeContentEncoding(c.body, std::string(c.header))), c.expected) << c.header;
}

TEST(HTTPBodyDecoding, OnlyTheFirstZstdFrameIsDecoded) {
  Bytes twoFrames = zstdWith(bytesOf("first"));
  const Bytes second = zstdWith(bytesOf("second"));
  twoFrames.insert(twoFrames.end(), second.begin(), second.end());
  const auto result = decodeZstdHTTPBody(twoFrames);
  ASSERT_TRUE(result);
  EXPECT_EQ(asText(result.value()), "first");
}

TEST(HTTPBodyDecoding, ExactlySixteenMebibytesDecodeAndOneByteMoreIsTooLarge) {
  using Decoder = std::function<HTTPBodyDecodingResult<Bytes>(const Bytes&)>;
  struct Case {
    const char* name;
    std::function<Bytes(std::size_t)> encode;
    Decoder decode;
  };
  const std::vector<Case> cases = {
      {"gzip", [](std::size_t n) { return deflateWith(zeros(n), 31); },
       [](const Bytes& b) { return inflateHTTPBody(b, 31, "gzip"); }},
      {"br", [](std::size_t n) { return brotliWith(zeros(n), 1); }, [](const Bytes& b) { return decodeBrotliHTTPBody(b); }},
      {"zstd", [](std::size_t n) { return zstdWith(zeros(n)); }, [](const Bytes& b) { return decodeZstdHTTPBody(b); }},
  };
  for (const auto& c : cases) {
    const auto exact = c.decode(c.encode(kDecodedBodyLimitBytes));
    ASSERT_TRUE(exact) << c.name << ": " << exact.error().description();
    EXPECT_EQ(exact.value().size(), kDecodedBodyLimitBytes) << c.name;
    const auto over = c.decode(c.encode(kDecodedBodyLimitBytes + 1));
    ASSERT_FALSE(over) << c.name;
    EXPECT_EQ(over.error(), NimbraHTTPBodyDecodingError::outputTooLarge()) << c.name;
    EXPECT_EQ(over.error().description(), "解压后的正文超过 16 MB 安全上限");
  }
}

// A zlib-wrapped body that is too large stays "too large": the raw-deflate retry is only for
// bodies that are not valid zlib data.
TEST(HTTPBodyDecoding, OversizedZlibDeflateReportsTooLargeNotInvalid) {
  const Bytes zlib = deflateWith(zeros(kDecodedBodyLimitBytes + 1), 15);
  const Bytes raw = deflateWith(zeros(kDecodedBodyLimitBytes + 1), -15);
  for (const auto* body : {&zlib, &raw}) {
    const auto result = decodeContentEncoding(*body, std::string("deflate"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), NimbraHTTPBodyDecodingError::outputTooLarge());
  }
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Processor time of this thread: what the decoder spent, whatever else the machine is doing.
std::chrono::nanoseconds threadProcessorTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Bombs of 64 MiB to 1 GiB stop at the cap: memory grows by little more than the cap and the
// decoder returns at once. A check made once per zstd input slice would let one 8 KiB slice of
// run-length blocks expand to 256 MiB first.
TEST(HTTPBodyDecoding, DecompressionBombsStopAtTheCapWithBoundedMemoryAndTime) {
  constexpr std::size_t kBomb = 64u * 1024 * 1024;
  struct Case {
    const char* header;
    Bytes body;
  };
  std::vector<Case> cases;
  cases.push_back({"zstd", zstdRunLengthBomb(8192)});  // 1 GiB from 32 KiB
  cases.push_back({"zstd", zstdRunLengthBomb(2000)});  // 250 MiB inside the first 8 KiB slice
  cases.push_back({"zstd", zstdWith(zeros(kBomb))});
  cases.push_back({"gzip", deflateWith(zeros(kBomb), 31)});
  cases.push_back({"deflate", deflateWith(zeros(kBomb), 15)});
  cases.push_back({"br", brotliWith(zeros(kBomb), 1)});
  cases.push_back({"gzip, br, zstd", zstdWith(bytesSource(brotliWith(bytesSource(deflateWith(zeros(kBomb), 31)), 1)))});
  constexpr long kAllowedGrowthKiB = 120 * 1024;  // the cap, vector growth and sanitizer quarantine
  for (const auto& c : cases) {
    const long before = peakResidentKiB();
    const auto started = threadProcessorTime();
    const auto result = decodeContentEncoding(c.body, std::string(c.header));
    const auto elapsed = threadProcessorTime() - started;
    ASSERT_FALSE(result) << c.header;
    EXPECT_EQ(result.error(), NimbraHTTPBodyDecodingError::outputTooLarge()) << c.header;
    EXPECT_LT(peakResidentKiB() - before, kAllowedGrowthKiB) << c.header << " (" << c.body.size() << " bytes)";
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << c.header;
  }
}

TEST(HTTPBodyDecoding, ZstdFramesAskingForAHugeWindowAreRefused) {
  // Frame header with a window descriptor of 2^31 bytes and one raw block.
  const Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, (31 - 10) << 3, 0x09, 0x00, 0x00, 'x'};
  const auto result = decodeZstdHTTPBody(frame);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), NimbraHTTPBodyDecodingError::invalidCompressedData("zstd"));
}

TEST(HTTPBodyDecoding, InputOfFourGibibytesIsRefusedBeforeZlibSeesIt) {
  // Only the size is looked at, so a span over a small buffer with a large size is not read.
  const std::uint8_t byte = 0;
  const std::span<const std::uint8_t> huge(&byte, std::size_t{1} << 32);
  const auto result = inflateHTTPBody(huge, 31, "gzip");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), NimbraHTTPBodyDecodingError::outputTooLarge());
}

}  // namespace
}  // namespace nimbra
