#include "records/http/HTTPBodyDecoding.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <memory>

#include "records/http/HTTPText.h"

namespace nimbra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// zstd windows above 16 MiB are refused: no reference can reach further back than the output
// cap allows, and the window is memory the decoder allocates on the frame's word.
constexpr int kZstdWindowLogLimit = 24;

// A first guess of the decoded size, so that growing the output rarely copies it.
void reserveOutput(Bytes& output, std::size_t inputBytes) {
  output.reserve(std::min(kDecodedBodyLimitBytes, std::max(inputBytes * 4, kDecodeOutputBlockBytes)));
}

bool appendBlock(Bytes& output, const std::uint8_t* block, std::size_t produced) {
  output.insert(output.end(), block, block + produced);
  return output.size() <= kDecodedBodyLimitBytes;
}

std::vector<std::string> normalizedCodings(std::string_view header) {
  std::vector<std::string> codings;
  std::size_t position = 0;
  while (position <= header.size()) {
    const auto end = std::min(header.find(',', position), header.size());
    const auto piece = unicodeLowercased(trimmedOfWhitespaceAndNewlines(header.substr(position, end - position)));
    if (!piece.empty() && piece != "identity") codings.push_back(piece);
    position = end + 1;
  }
  return codings;
}

}  // namespace

HTTPBodyDecodingResult<Bytes> inflateHTTPBody(std::span<const std::uint8_t> body, int windowBits,
                                              std::string_view codingName) {
  const auto invalid = NimbraHTTPBodyDecodingError::invalidCompressedData(std::string(codingName));
  if (body.size() >= (std::uint64_t{1} << 32)) return NimbraHTTPBodyDecodingError::outputTooLarge();
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return invalid;
  const std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, &inflateEnd);
  stream.next_in = const_cast<Bytef*>(body.data());
  stream.avail_in = static_cast<uInt>(body.size());
  Bytes output;
  reserveOutput(output, body.size());
  std::uint8_t block[kDecodeOutputBlockBytes];
  while (true) {
    stream.next_out = block;
    stream.avail_out = sizeof block;
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) return invalid;
    const std::size_t produced = sizeof block - stream.avail_out;
    if (!appendBlock(output, block, produced)) return NimbraHTTPBodyDecodingError::outputTooLarge();
    if (result == Z_STREAM_END) return output;
    if (produced == 0 && stream.avail_in == 0) return invalid;
  }
}

HTTPBodyDecodingResult<Bytes> decodeBrotliHTTPBody(std::span<const std::uint8_t> body) {
  const auto invalid = NimbraHTTPBodyDecodingError::invalidCompressedData("br");
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return invalid;
  std::size_t availableIn = body.size();
  const std::uint8_t* nextIn = body.data();
  Bytes output;
  reserveOutput(output, body.size());
  std::uint8_t block[kDecodeOutputBlockBytes];
  while (true) {
    std::size_t availableOut = sizeof block;
    std::uint8_t* nextOut = block;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    if (result == BROTLI_DECODER_RESULT_ERROR) return invalid;
    const std::size_t produced = sizeof block - availableOut;
    if (!appendBlock(output, block, produced)) return NimbraHTTPBodyDecodingError::outputTooLarge();
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return output;
    if (produced == 0 && availableIn == 0) return invalid;
  }
}

HTTPBodyDecodingResult<Bytes> decodeZstdHTTPBody(std::span<const std::uint8_t> body) {
  const auto invalid = NimbraHTTPBodyDecodingError::invalidCompressedData("zstd");
  const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!context || ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kZstdWindowLogLimit)))
    return invalid;
  const std::size_t blockSize = ZSTD_DStreamOutSize();
  std::vector<std::uint8_t> block(blockSize);
  Bytes output;
  reserveOutput(output, body.size());
  std::size_t offset = 0;
  bool frameFinished = false;
  while (true) {
    if (offset >= body.size()) {
      if (frameFinished) return output;
      return invalid;
    }
    if (frameFinished) return output;
    ZSTD_inBuffer input{body.data() + offset, std::min(kZstdInputSliceBytes, body.size() - offset), 0};
    while (true) {
      ZSTD_outBuffer out{block.data(), blockSize, 0};
      const std::size_t result = ZSTD_decompressStream(context.get(), &out, &input);
      if (ZSTD_isError(result)) return invalid;
      // Tested per block, not per slice: one 8 KiB slice can expand to gigabytes.
      if (!appendBlock(output, block.data(), out.pos)) return NimbraHTTPBodyDecodingError::outputTooLarge();
      if (result == 0) {
        frameFinished = true;
        break;
      }
      if (input.pos == input.size && out.pos < out.size) break;
    }
    offset += input.pos;
  }
}

HTTPBodyDecodingResult<DecodedHTTPBody> decodeContentEncoding(std::span<const std::uint8_t> body,
                                                              const std::optional<std::string>& contentEncoding) {
  DecodedHTTPBody decoded;
  decoded.codings = contentEncoding ? normalizedCodings(*contentEncoding) : std::vector<std::string>{};
  if (decoded.codings.empty()) {
    decoded.bytes.assign(body.begin(), body.end());
    return decoded;
  }
  // Each step reads the previous step's output; the first reads the body where it lies.
  std::span<const std::uint8_t> input = body;
  Bytes current;
  for (auto coding = decoded.codings.rbegin(); coding != decoded.codings.rend(); ++coding) {
    std::optional<HTTPBodyDecodingResult<Bytes>> step;
    if (*coding == "gzip" || *coding == "x-gzip") {
      step = inflateHTTPBody(input, 31, *coding);
    } else if (*coding == "deflate") {
      step = inflateHTTPBody(input, 15, *coding);
      // Raw deflate is retried only when the zlib form was not valid data; a zlib body that is
      // too large stays too large.
      if (!step->ok() && step->error().kind == NimbraHTTPBodyDecodingError::Kind::invalidCompressedData)
        step = inflateHTTPBody(input, -15, *coding);
    } else if (*coding == "br") {
      step = decodeBrotliHTTPBody(input);
    } else if (*coding == "zstd") {
      step = decodeZstdHTTPBody(input);
    } else {
      return NimbraHTTPBodyDecodingError::unsupportedEncoding(*coding);
    }
    if (!step->ok()) return step->error();
    current = std::move(step->value());
    input = current;
  }
  decoded.bytes = std::move(current);
  return decoded;
}

}  // namespace nimbra
