#pragma once

#include <cstdint>
#include <string>

namespace nimbra {

// A block of Base64 found inside a payload text, with the text around it.
struct NimbraBase64Preview {
  std::string leadingText;   // trimmed; may be empty
  std::string encodedText;   // standard alphabet, no "=" at either end, lines of 64 joined by "\n"
  std::string trailingText;  // trimmed; may be empty
  std::int64_t decodedByteCount = 0;

  bool operator==(const NimbraBase64Preview&) const = default;
};

}  // namespace nimbra
