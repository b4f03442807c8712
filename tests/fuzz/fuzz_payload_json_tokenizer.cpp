// The JSON tokenizer on arbitrary text: it answers or declines, and what it answers covers the
// input exactly, in non-empty runs whose neighbours differ in kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/sessions/payload/JSONTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tokens = nimbra::tokenizeJSON(text);
  if (!tokens) return 0;
  std::string joined;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    const auto& token = (*tokens)[i];
    if (token.text.empty()) std::abort();
    if (i > 0 && token.kind == (*tokens)[i - 1].kind) std::abort();
    joined += token.text;
  }
  if (joined != text) std::abort();
  return 0;
}
