#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/sessions/payload/core/NimbraBase64Preview.h"

namespace nimbra {

// Shorter runs are too often ordinary words or identifiers.
inline constexpr std::size_t kBase64CandidateMinimumLength = 48;
inline constexpr std::size_t kBase64PreviewLineWidth = 64;

// One paragraph that decodes as Base64.
struct Base64Candidate {
  std::string_view paragraph;  // exactly as cut from the text
  std::string normalizedText;  // standard alphabet, padded
  std::vector<std::uint8_t> decoded;
};

// The longest paragraph (paragraphs are separated by "\n\n") that is a Base64 block, with the
// text before and after it; nothing when no paragraph qualifies. Never fails; any length.
std::optional<NimbraBase64Preview> detectBase64Preview(std::string_view text);

std::optional<Base64Candidate> base64Candidate(std::string_view paragraph);

// The text cut into pieces of `width` characters joined by "\n"; an empty text stays empty.
std::string wrapLines(std::string_view text, std::size_t width);

}  // namespace nimbra
