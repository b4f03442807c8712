#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Utf8.h"

namespace nimbra {

// Text helpers shared by the HTTP parser and the body presentation, beside the UTF-8 ones of
// platform/Utf8.h. Texts are UTF-8; the character counts below are Unicode scalar counts.

inline std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every byte is one character (ISO 8859-1), so this never fails.
std::string latin1ToUTF8(std::string_view bytes);
// The ISO 8859-1 bytes of a UTF-8 text, or nothing when a character has no such form.
std::optional<std::string> utf8ToLatin1(std::string_view text);

// Full Unicode lowercasing, as header values and coding names are compared.
std::string unicodeLowercased(std::string_view text);

// Unicode general categories L and M (letters and marks), and N (numbers).
bool isLetterOrMark(char32_t scalar);
bool isNumber(char32_t scalar);
bool isUppercaseLetter(char32_t scalar);

std::size_t scalarCount(std::string_view text);
// The first `count` scalars of the text (all of it when shorter).
std::string_view scalarPrefix(std::string_view text, std::size_t count);

inline constexpr std::size_t kDisplayTextCharacterLimit = 20000;
inline constexpr std::size_t kControlCharacterScanLimit = 4096;

// More than 20,000 characters: the first 20,000 and a localized note naming the limit.
std::string limitTextForDisplay(std::string_view text);

// True when one of the first 4,096 scalars is a C0 control other than tab, LF and CR.
bool containsControlCharacters(std::string_view text);

// True when `slice` begins with `prefix`, character by character; an empty prefix gives true.
bool substringStartsWith(std::string_view slice, std::string_view prefix);
// The slice from byte offset `position` to the end (empty when the position is past it).
std::string_view stringSuffixFromIndex(std::string_view text, std::size_t position);

}  // namespace nimbra
