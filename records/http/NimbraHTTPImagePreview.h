#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nimbra {

// An image found in a message body, after content decoding and, where needed, Base64 decoding.
struct NimbraHTTPImagePreview {
  std::vector<std::uint8_t> data;
  std::string formatName;  // "PNG", "JPEG", ..., or an upper-cased media subtype
  std::string mimeType;    // the declared media type, lowercased, without parameters
  std::vector<std::string> contentEncodings;
  bool wasBase64Encoded = false;

  bool operator==(const NimbraHTTPImagePreview&) const = default;
};

}  // namespace nimbra
