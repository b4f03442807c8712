// The Base64 block detector on arbitrary text: whatever it finds is consistent with the text it
// was found in (the lines it shows are at most 64 characters, without padding at the ends, and
// the texts around the block come from the input).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/sessions/payload/core/Base64Detection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto preview = nimbra::detectBase64Preview(text);
  if (!preview) return 0;
  const std::string_view encoded = preview->encodedText;
  if (encoded.empty() || encoded.front() == '=' || encoded.back() == '=') std::abort();
  std::size_t line = 0;
  for (const char c : encoded) {
    if (c == '\n') {
      if (line != 64) std::abort();
      line = 0;
    } else if (++line > 64) {
      std::abort();
    }
  }
  if (preview->decodedByteCount < 34) std::abort();  // at least 48 characters, padding included
  if (text.find(preview->leadingText) == std::string_view::npos) std::abort();
  if (text.find(preview->trailingText) == std::string_view::npos) std::abort();
  return 0;
}
