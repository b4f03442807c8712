// The stream parser on arbitrary pairs of streams: the first byte splits the input into a request
// and a response stream, the second sets the truncation flag.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/http/HTTPStreamParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const std::uint8_t> input(data + 2, size - 2);
  const std::size_t split = input.size() * data[0] / 255;
  const auto transactions = nimbra::parseHTTPTransactions(input.subspan(0, split), input.subspan(split), data[1] & 1);
  for (const auto& transaction : transactions) {
    if (!transaction.request && !transaction.response) __builtin_trap();  // pairing left a hole
    for (const auto* message : {&transaction.request, &transaction.response}) {
      if (!*message) continue;
      if ((*message)->body.size() > input.size()) __builtin_trap();
    }
  }
  return 0;
}
