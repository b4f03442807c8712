// The gzip body decoder on arbitrary bytes: it must fail cleanly or stay within the output cap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "records/http/HTTPBodyDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto result = nimbra::inflateHTTPBody(bytes, 31, "gzip");
  if (result.ok()) {
    const std::size_t decoded = result.value().size();
    if (decoded > nimbra::kDecodedBodyLimitBytes) __builtin_trap();
  }
  return 0;
}
