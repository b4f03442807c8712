// The JSON tokenizer on arbitrary text: it answers or declines, and what it answers covers the
// input exactly, in non-empty runs whose neighbours differ in kind.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/TokenRunCheck.h"
#include "ui/sessions/payload/core/JSONTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto tokens = nimbra::tokenizeJSON(text)) checkTokenRuns(*tokens, text);
  return 0;
}
