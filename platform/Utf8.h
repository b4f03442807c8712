#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

// UTF-8 as every part of the application reads it: request heads, rule text, capture lines,
// HTTP text and messages from TLS libraries. Well-formed means RFC 3629: no overlong forms, no
// surrogates, nothing beyond U+10FFFF. NUL is a character like any other.

bool isValidUTF8(std::string_view text);

// Length of the well-formed sequence starting at `text[i]`, or 0 when it is malformed.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// The scalar at `position`, moving `position` past it. A malformed byte reads as U+FFFD and is
// passed by itself, so scanning never stops and a stray byte never passes for a space or a line
// end.
char32_t nextScalar(std::string_view text, std::size_t& position);

void appendUTF8(std::string& out, char32_t scalar);

// The line ends: LF, VT, FF, CR, NEL, LS and PS.
bool isNewline(char32_t scalar);
// Space, tab and the Unicode space separators (no-break space included); no line ends.
bool isBlank(char32_t scalar);
// Both of the above: the white space a user's eye does not tell apart.
bool isWhitespaceOrNewline(char32_t scalar);

// Lines as an editor numbers them: every line end ends one line, CR LF counts once, empty lines
// are kept, and the text after the last line end is the last line (empty when the text ends
// with a line end).
std::vector<std::string_view> splitAtNewlines(std::string_view text);

std::string_view trimmedOfBlanks(std::string_view text);
std::string_view trimmedOfWhitespaceAndNewlines(std::string_view text);

}  // namespace nimbra
