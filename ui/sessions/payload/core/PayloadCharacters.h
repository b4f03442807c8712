#pragma once

#include <cstddef>
#include <string_view>

namespace nimbra {

// Character classes of the payload tokenizers and detectors. A character is one Unicode scalar;
// text that is not valid UTF-8 still advances (never past the end), so every input is tokenized.

// The scalar at `position`, advancing past it.
char32_t nextPayloadCharacter(std::string_view text, std::size_t& position);

// Unicode Alphabetic property.
bool isPayloadLetter(char32_t scalar);
// Any Unicode numeric type (decimal digits, fractions, Roman numerals, ...).
bool isPayloadNumber(char32_t scalar);
// Unicode White_Space property (line ends included).
bool isPayloadWhiteSpace(char32_t scalar);

}  // namespace nimbra
