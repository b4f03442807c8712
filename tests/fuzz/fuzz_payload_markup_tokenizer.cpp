// The markup/script tokenizer on arbitrary text (a script sign is put in front half of the time,
// so the scanner itself is reached): its runs cover the input exactly, none empty, neighbours of
// different kinds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/TokenRunCheck.h"
#include "ui/sessions/payload/core/MarkupTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string text = (data[0] & 1) ? "let " : "";
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  if (const auto tokens = nimbra::tokenizeMarkup(text)) checkTokenRuns(*tokens, text);
  return 0;
}
